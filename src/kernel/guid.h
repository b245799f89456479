// Interface identifiers in their binary (Windows GUID) layout.
#pragma once
#include <cstdint>
#include <cstring>

struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16, "GUID layout");

inline bool operator==(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof(Guid)) == 0; }
inline bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }

constexpr int32_t kSOk = 0;
constexpr int32_t kENoInterface = static_cast<int32_t>(0x80004002u);

// The standard unknown interface {00000000-0000-0000-C000-000000000046}.
constexpr Guid kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
