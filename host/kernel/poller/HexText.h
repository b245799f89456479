// Frame texts (two hexadecimal digits per byte, as the event object writes its requests and
// reads its replies) to bytes on the wire and back.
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

}  // namespace poller
