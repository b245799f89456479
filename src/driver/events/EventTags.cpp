// Tag address resolution: the register name, the device number and levels of the address text,
// the device slot with its instrument address, and the admissible level ranges.
#include "boundary/NeedObject.h"
#include "config/ConstDef.h"
#include "config/TextUtil.h"
#include "events/EventImp.h"
#include "events/TextToInt.h"
#include "platform/codepage.h"

bool TDrEvent::ValidateTag(ITag* tag, plat::WordBool& accepted) {
  try {
    const plat::WideString wide = Need(tag).GetAddress();
    const std::string address = plat::WideToAnsi(wide.View());
    if (ResolveLinkTag(tag, wide.View(), address, accepted)) return true;
    accepted = plat::kWordFalse;
    size_t name = 0;
    if (!ResolveRegister(tag, address, name) || !ParseTagAddress(tag, address, name) || !ResolveDevice(tag) ||
        !CheckAddressRange(tag))
      return false;
    const int32_t type = Need(tag).GetRegisterType();
    tag->SetTypeFlag(type >= 0 && type < kRegisterTypes && RegisterTypeFlags[type]);
    accepted = plat::kWordTrue;
    return true;
  } catch (...) {
    accepted = plat::kWordFalse;
    return false;
  }
}

// The longest register name that begins the address wins, in any letter case; of equal
// lengths the lower type.
bool TDrEvent::ResolveRegister(ITag* tag, std::string_view address, size_t& nameLength) {
  const std::string upper = AsciiUpper(address);
  int32_t best = RegNone;
  size_t bestLength = 0;
  for (int32_t i = 0; i < kRegisterTypes; ++i) {
    const std::string name = AsciiUpper(RegisterNames[i]);
    if (upper.compare(0, name.size(), name) == 0 && name.size() > bestLength) {
      best = i;
      bestLength = name.size();
    }
  }
  tag->SetRegisterType(best);
  if (best == RegNone) return false;
  const std::string name = AsciiUpper(RegisterNames[best]);
  nameLength = name.size();
  tag->SetRegisterName(plat::WideString(plat::AnsiToWide(name)).Get());
  const RegisterDef* def = FindRegisterDef(name);
  if (!def) return false;
  tag->SetDataType(def->DataType);
  return true;
}

// After the register name: an optional device number ended by ":", then levels split at ".".
bool TDrEvent::ParseTagAddress(ITag* tag, std::string_view address, size_t nameLength) {
  Need(tag);
  const std::string rest(address.size() > nameLength ? address.substr(nameLength) : std::string_view());
  const size_t colon = rest.find(':');
  std::string levels;
  if (colon != std::string::npos && colon > 0) {
    tag->SetDeviceIndex(TextToInt(std::string_view(rest).substr(0, colon)));
    levels = rest.substr(colon + 1);
  } else {
    const int32_t device = LowestDevice();
    if (device == -1) return false;
    tag->SetDeviceIndex(device);
    levels = rest;
  }
  if (levels.empty()) return false;
  size_t start = 0;
  for (int32_t i = 0;; ++i) {
    const size_t dot = levels.find('.', start);
    const std::string_view text =
        std::string_view(levels).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // Levels past the table's are read in decimal.
    const bool hex = i < kTagAddressLevels && TagLevelHex[i];
    tag->SetLevel(i, hex ? TextToInt("$" + std::string(text)) : TextToInt(text));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return true;
}

// Level 0 of the slot's address is the instrument address; it is also cached in the slot.
bool TDrEvent::ResolveDevice(ITag* tag) {
  const int32_t index = Need(tag).GetDeviceIndex();
  if (index < 0 || index >= kDeviceSlots) return false;
  if (!FBridge) return false;
  DeviceEntry& slot = FPDB.Devices[index];
  if (slot.TypeIndex == 0) return false;
  const std::string address = slot.Address.Read();
  const int32_t value = TextToInt(std::string_view(address).substr(0, address.find('.')));
  slot.AddressValue = value;
  tag->SetDeviceLevel(0, value);
  tag->SetDeviceType(slot.TypeIndex);
  return true;
}

// Level 0 must lie in its range; level 1 must be absent, or in range where the register has one.
bool TDrEvent::CheckAddressRange(ITag* tag) {
  const int32_t deviceType = Need(tag).GetDeviceType();
  const int32_t registerType = tag->GetRegisterType();
  for (int level = 0; level < kTagAddressLevels; ++level) {
    const LevelRange* range = TagAddressRange(deviceType, registerType, level);
    if (!range) return false;
    const int32_t value = tag->GetLevel(level);
    if (range->Min == -1 && value != -1) return false;
    if (value == -1 && level == 1) return true;
    if (value < range->Min || value > range->Max) return false;
  }
  return true;
}
