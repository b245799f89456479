// Which Modbus unit identifier answers for which device: by default the line's number x 32 +
// the device's slot, or a map given whole (the devices it leaves out are not served).
#pragma once
#include <string>
#include <vector>

#include "Result.h"

namespace bench {

using kalvera::Unexpected;

struct ModbusUnit {
  int unit = 0;
  int line = 0;
  int slot = 0;
};

// A line's devices by their slots, as the server is told them.
struct ModbusLineDevices {
  int line = 0;
  std::vector<int> slots;
};

constexpr int kUnitsPerLine = 32;
// The unit identifiers a device behind a gateway may have; 0 and 248..255 are not for devices.
constexpr int kFirstUnit = 1;
constexpr int kLastUnit = 247;

// The units of `lines`: `map` when it has entries, else the default numbering. Fails with one
// line for a unit outside 1..247, a unit or device given twice, or an entry naming a device that
// no line polls.
kalvera::Result<std::vector<ModbusUnit>> AssignUnits(const std::vector<ModbusLineDevices>& lines,
                                                     const std::vector<ModbusUnit>& map);

// "SLOT=UNIT" of a device on `line`, e.g. "1=17".
kalvera::Result<ModbusUnit> ParseUnitEntry(const std::string& text, int line);

}  // namespace bench
