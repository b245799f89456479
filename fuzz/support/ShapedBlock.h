// Parameter blocks as the fuzzer shapes them: device slots with chosen type indexes, type
// names and address texts (numbers, near-numbers, anything, length bytes past the field),
// and the block's time-out and retry counts.
#pragma once
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "HostBlock.h"

namespace block {

using namespace hostblock;

inline uint8_t* Slot(std::vector<uint8_t>& b, size_t slot) { return &b[kDevices + kDeviceSize * slot]; }
inline bool Used(const std::vector<uint8_t>& b, int32_t slot) {
  return slot >= 0 && slot < 256 && b[kDevices + kDeviceSize * static_cast<size_t>(slot) + kTypeIndex] != 0;
}
inline uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Up to `slots` device slots of the default block shaped by the input.
std::vector<uint8_t> Shaped(FuzzInput& in, size_t slots);

}  // namespace block
