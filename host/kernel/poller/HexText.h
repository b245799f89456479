// Frame texts (two hexadecimal digits per byte, as the event object writes its requests and
// reads its replies) to bytes on the wire and back, and UTF-8 to and from the kernel's wide
// texts.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace poller {

// False for a text of odd length or with a character that is not a hexadecimal digit.
bool HexToBytes(std::u16string_view text, std::vector<uint8_t>* bytes);
// Upper-case digits, no separators.
std::u16string BytesToHex(const uint8_t* bytes, size_t size);

std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);

}  // namespace poller
