// Texts of 7-bit characters only read the same in every code page the driver meets, so both
// backends copy them unit for unit instead of converting them.
#pragma once
#include <cstddef>

namespace plat {

inline bool IsAscii(const char16_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] >= 0x80) return false;
  return true;
}

inline bool IsAscii(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

}  // namespace plat
