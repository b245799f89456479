#include "config/ConstDef.h"

#include <iterator>

#include "config/SysTexts.h"
#include "config/TextUtil.h"

static_assert(std::size(SysText::RegisterDescriptions) == kRegisterTypes, "one description per register kind");

const char* const RegisterNames[kRegisterTypes] = {"PV", "SVR", "ALARM", "PARM", "Q_SUM", "MV"};

const RegisterDef RegisterDefs[kRegisterTypes] = {
    {"PV", SysText::RegisterDescriptions[RegPV], 0, 0, 30000, -9999},
    {"SVR", SysText::RegisterDescriptions[RegSVR], 0, 0, 30000, -9999},
    {"ALARM", SysText::RegisterDescriptions[RegALARM], 0, 0, 255, 0},
    {"PARM", SysText::RegisterDescriptions[RegPARM], 0, 2, 30000, -9999},
    {"Q_SUM", SysText::RegisterDescriptions[RegQ_SUM], 0, 0, 999999999, 0},
    {"MV", SysText::RegisterDescriptions[RegMV], 0, 0, 255, 0},
};

// One device type with one level: the instrument's station address.
const LevelRange DeviceAddressRanges[kDeviceTypes][kDeviceAddressLevels] = {{{0, 255}}};
const bool DeviceAddressHex = false;
const bool TagLevelHex[kTagAddressLevels] = {false, false};
const bool RegisterTypeFlags[kRegisterTypes] = {false, false, false, false, false, false};

// Level 0 is the parameter code (only PARM has more than 0); level 1 is the alarm bit.
const LevelRange TagAddressRanges[kDeviceTypes][kRegisterTypes][kTagAddressLevels] = {{
    {{0, 0}, {-1, -1}},    // PV
    {{0, 0}, {-1, -1}},    // SVR
    {{0, 0}, {0, 7}},      // ALARM
    {{0, 199}, {-1, -1}},  // PARM
    {{0, 0}, {-1, -1}},    // Q_SUM
    {{0, 0}, {-1, -1}},    // MV
}};

const int32_t BlockUnits[kRegisterTypes] = {1, 1, 1, 1, 1, 1};

const RegisterDef* FindRegisterDef(std::string_view name) {
  const std::string wanted = AsciiUpper(name);
  const RegisterDef* found = nullptr;
  for (const RegisterDef& def : RegisterDefs) {
    if (AsciiUpper(TrimBlanks(def.Name)) == wanted) found = &def;
  }
  return found;
}

const LevelRange* TagAddressRange(int32_t deviceType, int32_t registerType, int level) {
  if (deviceType < 1 || deviceType > kDeviceTypes) return nullptr;
  if (registerType < 0 || registerType >= kRegisterTypes) return nullptr;
  if (level < 0 || level >= kTagAddressLevels) return nullptr;
  return &TagAddressRanges[deviceType - 1][registerType][level];
}

const LevelRange* DeviceAddressRange(int32_t deviceType, int level) {
  if (deviceType < 1 || deviceType > kDeviceTypes) return nullptr;
  if (level < 0 || level >= kDeviceAddressLevels) return nullptr;
  return &DeviceAddressRanges[deviceType - 1][level];
}

// The host asks twice: first with no items for the count, then for the records. At most the
// six records that exist are filled, whatever count the host passes.
KEXPORT void KSTDCALL GetTagAddrList(int32_t arg1, int32_t* count, TagAddrItem* items) {
  if (!count) return;
  if (!items) {
    *count = kRegisterTypes;
    return;
  }
  const int32_t n = *count < kRegisterTypes ? *count : kRegisterTypes;
  for (int32_t i = 0; i < n; ++i) {
    const RegisterDef& def = RegisterDefs[i];
    TagAddrItem& item = items[i];
    item.Name.Write(def.Name);
    item.Description.Write(def.Description);
    item.Attribute = def.Attribute;
    item.DataType = def.DataType;
    item.Maximum = def.Maximum;
    item.Minimum = def.Minimum;
    item.Spare = 0;
  }
}
