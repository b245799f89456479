#include "platform/widetext.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace plat {

// Layout as the system's: a 32-bit byte length, the UTF-16 code units, a terminating NUL;
// the text pointer points at the first code unit.
Bstr AllocBstr(const WideChar* text, uint32_t length) {
  if (length >= 0x80000000u) throw std::bad_alloc();  // the byte length must fit its 32-bit prefix
  const size_t bytes = static_cast<size_t>(length) * sizeof(WideChar);
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(WideChar)));
  if (!block) throw std::bad_alloc();
  const uint32_t prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, sizeof prefix);
  auto* units = reinterpret_cast<WideChar*>(block + sizeof(uint32_t));
  if (text) std::memcpy(units, text, bytes);
  else std::memset(units, 0, bytes);
  units[length] = 0;
  return units;
}

void FreeBstr(Bstr text) {
  if (text) std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

uint32_t BstrLength(const WideChar* text) {
  if (!text) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(WideChar);
}

}  // namespace plat
