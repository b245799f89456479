// The register kinds a tag may address, their descriptions for the host, the tables of
// admissible device and tag address levels, and the driver's built-in defaults.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/Define.h"
#include "platform/callconv.h"

enum RegisterType : int32_t {
  RegNone = -1,
  RegPV = 0,
  RegSVR = 1,
  RegALARM = 2,
  RegPARM = 3,
  RegQ_SUM = 4,
  RegMV = 5,
};
constexpr int kRegisterTypes = 6;

struct RegisterDef {
  const char* Name;
  const char* Description;  // code page 936
  uint8_t Attribute;
  uint8_t DataType;  // the host's data type code of the register's tags
  double Maximum;
  double Minimum;
};

// An inclusive pair of signed bounds; {-1, -1} marks a level the register does not have.
struct LevelRange {
  int32_t Min;
  int32_t Max;
};

constexpr int kDeviceTypes = 1;
constexpr int kDeviceAddressLevels = 1;
constexpr int kTagAddressLevels = 2;

extern const char* const RegisterNames[kRegisterTypes];
extern const RegisterDef RegisterDefs[kRegisterTypes];
extern const LevelRange DeviceAddressRanges[kDeviceTypes][kDeviceAddressLevels];
extern const bool DeviceAddressHex;
extern const bool TagLevelHex[kTagAddressLevels];
extern const bool RegisterTypeFlags[kRegisterTypes];
extern const LevelRange TagAddressRanges[kDeviceTypes][kRegisterTypes][kTagAddressLevels];
extern const int32_t BlockUnits[kRegisterTypes];

// Built-in defaults of the configuration.
constexpr int32_t DefaultTimeout = 300;  // milliseconds
constexpr uint16_t DefaultInterval = 0;  // milliseconds
constexpr uint8_t DefaultWriteRetry = 1;
constexpr uint8_t DefaultReadRetry = 1;

// Fixed answers of the event object.
constexpr bool WriteQueueOverriteDefault = true;
constexpr bool WriteQueueOverflowDefault = true;
constexpr int32_t QueryNumberDefault = 0;
constexpr bool QueryFlagDefault = true;
constexpr bool PortOptionDefault = false;

// The register whose name, trimmed and upper-cased, equals `name` upper-cased; none otherwise.
const RegisterDef* FindRegisterDef(std::string_view name);

// The range of a tag address level, or null when the table has no entry for the device type
// or register type (only device type 1 exists).
const LevelRange* TagAddressRange(int32_t deviceType, int32_t registerType, int level);
// The range of a device address level, or null when there is none.
const LevelRange* DeviceAddressRange(int32_t deviceType, int level);

KEXPORT void KSTDCALL GetTagAddrList(int32_t arg1, int32_t* count, TagAddrItem* items);
