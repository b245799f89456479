// UTF-8 to and from the kernel's wide (UTF-16) texts; a malformed sequence or a lone surrogate
// becomes U+FFFD.
#pragma once
#include <string>
#include <string_view>

namespace poller {

std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);

}  // namespace poller
