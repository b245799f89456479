/*
 * Maps device types between a 1-based index and an 8-bit name through one wide-text table, which
 * leaves 0 free to mean an unknown name or an unused slot.
 */
#include "config/oemDefin.h"

#include "platform/codepage.h"

const std::u16string DeviceTypeNames[kDeviceTypeCount] = {u"KALVERA"};

int DeviceTypeIndex(std::string_view name) {
  try {
    const std::u16string wide = plat::AnsiToWide(name);
    for (int i = 0; i < kDeviceTypeCount; ++i) {
      if (DeviceTypeNames[i] == wide) return i + 1;
    }
  } catch (...) {}
  // A name that fails conversion also ends here and so counts as unknown.
  return 0;
}

std::string DeviceTypeName(int index) {
  if (index < 1 || index > kDeviceTypeCount) return std::string();
  return plat::WideToAnsi(DeviceTypeNames[index - 1]);
}

// A type index without an entry in the table counts as a mismatch.
bool CheckDeviceTypes(PDB* block) {
  bool changed = false;
  for (DeviceEntry& slot : block->Devices) {
    if (slot.TypeIndex == 0) continue;
    const bool known = slot.TypeIndex <= kDeviceTypeCount;
    if (!known || slot.TypeName.Read() != DeviceTypeName(slot.TypeIndex)) {
      // Name and index go together, since index 0 alone marks the slot unused.
      slot.TypeName.Clear();
      slot.TypeIndex = 0;
      changed = true;
    }
  }
  return changed;
}
