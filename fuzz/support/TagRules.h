// What every validation must leave on a tag, whatever its address: a status and an accepted
// flag that agree, and for an accepted register tag a used device slot, a register type and
// a level 0 within the registers' ranges.
#pragma once
#include <cstdint>
#include <vector>

#include "KernelTag.h"
#include "Require.h"
#include "ShapedBlock.h"
#include "kernel/events.h"

// Validates `tag` as the kernel does over the driver's copy of `hostBlock`; the accepted flag.
inline int16_t RequireValidation(IProtocolEvents& events, KernelTag& tag, const std::vector<uint8_t>& hostBlock) {
  int16_t accepted = 0x5A5A;
  const int32_t status = events.ValidateTag(&tag, &accepted);
  Require(status == 0 || status == 1, "ValidateTag answers a status");
  Require(accepted == 0 || accepted == -1, "ValidateTag sets accepted");
  Require(status == 0 || accepted == 0, "a rejected tag is not accepted");
  if (accepted == -1 && !tag.Raw().value_or(false)) {
    Require(block::Used(hostBlock, tag.DeviceIndex()), "an accepted tag names a used slot");
    Require(tag.RegisterType() >= 0 && tag.RegisterType() <= 5, "an accepted tag has a register type");
    Require(tag.Level(0) >= 0 && tag.Level(0) <= 199, "an accepted tag's level 0 is in range");
  }
  return accepted;
}
