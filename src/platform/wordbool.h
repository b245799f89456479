// The 16-bit Boolean of the host's interfaces and of variants: 0 is false, -1 (all bits set)
// is true. Readers take any value other than 0 as true.
#pragma once
#include <cstdint>

namespace plat {

using WordBool = int16_t;
inline constexpr WordBool kWordTrue = -1;
inline constexpr WordBool kWordFalse = 0;

constexpr WordBool ToWordBool(bool value) { return value ? kWordTrue : kWordFalse; }

}  // namespace plat
