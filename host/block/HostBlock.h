// The channel's parameter block as the host's own programs know its layout: byte offsets,
// integers little-endian. Like a real host they do not include the driver's headers.
#pragma once
#include <cstddef>

namespace hostblock {

constexpr size_t kBlockSize = 56227;
constexpr size_t kPortName = 1;     // length byte, then the name, inside the communication settings
constexpr size_t kTimeout = 1010;   // 16-bit, milliseconds
constexpr size_t kInterval = 1012;  // 16-bit, milliseconds
constexpr size_t kWriteRetry = 1014;
constexpr size_t kReadRetry = 1015;
constexpr size_t kDevices = 1021;  // 256 device slots follow
constexpr size_t kDeviceSize = 213;
// Within a device slot.
constexpr size_t kDeviceAddress = 0;  // text[50]
constexpr size_t kTypeIndex = 55;     // 0: slot unused
constexpr size_t kTypeName = 56;      // text[46]

// One record of the register list (GetTagAddrList): name text[255] (a length byte and 255
// bytes), description text[255], attribute, data type, two unused bytes, maximum and minimum as
// 64-bit reals, a spare 32-bit word; packed.
constexpr size_t kRegisterRecord = 536;
constexpr size_t kRegisterName = 0;
constexpr size_t kRegisterNameMax = 255;
constexpr size_t kRegisterMaximum = 516;
constexpr size_t kRegisterMinimum = 524;

}  // namespace hostblock
