/*
 * Lets fmt join the byte range, padding each byte to two digits.
 */
#include "HexDump.h"

#include <fmt/format.h>

namespace transport {

std::string HexDump(const uint8_t* bytes, size_t size) {
  return fmt::format("{:02X}", fmt::join(bytes, bytes + size, " "));
}

}  // namespace transport
