// Conversion between wide text and the system's 8-bit code page (the process's ANSI code
// page on Windows, code page 936 elsewhere). Characters without a mapping become '?'.
#pragma once
#include <string>
#include <string_view>

#include "widetext.h"

namespace plat {

std::string WideToAnsi(std::u16string_view text);
std::u16string AnsiToWide(std::string_view text);

}  // namespace plat

namespace plat {

// The process's ANSI code page (936 on posix, where code page 936 is always used).
unsigned AnsiCodePage();

}  // namespace plat
