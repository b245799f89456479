// Parameter blocks as the fuzzer shapes them: device slots with chosen type indexes, type
// names and address texts (numbers, near-numbers, anything, length bytes past the field),
// and the block's time-out and retry counts.
#pragma once
#include <cstdint>
#include <vector>

#include "FuzzInput.h"

namespace block {

constexpr size_t kSize = 56227;
constexpr size_t kTimeout = 1010;
constexpr size_t kWriteRetry = 1014;
constexpr size_t kReadRetry = 1015;
constexpr size_t kDevices = 1021;
constexpr size_t kEntry = 213;
constexpr size_t kAddress = 0;     // within a slot: text[50]
constexpr size_t kTypeIndex = 55;
constexpr size_t kTypeName = 56;   // text[46]

inline uint8_t* Slot(std::vector<uint8_t>& b, size_t slot) { return &b[kDevices + kEntry * slot]; }
inline bool Used(const std::vector<uint8_t>& b, int32_t slot) {
  return slot >= 0 && slot < 256 && b[kDevices + kEntry * static_cast<size_t>(slot) + kTypeIndex] != 0;
}
inline uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Up to `slots` device slots of the default block shaped by the input.
std::vector<uint8_t> Shaped(FuzzInput& in, size_t slots);

}  // namespace block
