// Bytes as people read them in traces: upper-case hexadecimal pairs separated by blanks,
// "81 81 52 00"; no bytes give an empty text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace transport {

std::string HexDump(const uint8_t* bytes, size_t size);

}  // namespace transport
