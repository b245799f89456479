// Texts of the driver (8-bit text in the system's code page, 936 on the target systems) as
// UTF-8 for terminals, JSON and CSV.
#pragma once
#include <string>
#include <string_view>

namespace bench {

std::string AnsiToUtf8(std::string_view text);

}  // namespace bench
