/*
 * Settles which unit number stands for which device, and reads one written entry of a unit map.
 * AssignUnits first builds a complete list, from the map or from the default numbering, then
 * checks it in one pass and stops at the first entry that breaks a rule. ParseUnitEntry checks
 * only the form of an entry; range, duplicates and unpolled devices are left to AssignUnits.
 */
#include "ModbusUnits.h"

#include <algorithm>
#include <cctype>

namespace bench {

namespace {

std::string DeviceText(int line, int slot) { return "line " + std::to_string(line) + " slot " + std::to_string(slot); }

bool Polled(const std::vector<ModbusLineDevices>& lines, int line, int slot) {
  for (const ModbusLineDevices& l : lines) {
    if (l.line == line && std::find(l.slots.begin(), l.slots.end(), slot) != l.slots.end()) return true;
  }
  return false;
}

// A decimal number of at most three digits, for slots and units.
bool SmallNumber(const std::string& text, int* number) {
  // With three digits at most, std::stoi can neither overflow nor throw. Signs and spaces fail the
  // digit test below.
  if (text.empty() || text.size() > 3) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  *number = std::stoi(text);
  return true;
}

}  // namespace

kalvera::Result<std::vector<ModbusUnit>> AssignUnits(const std::vector<ModbusLineDevices>& lines,
                                                     const std::vector<ModbusUnit>& map) {
  std::vector<ModbusUnit> assigned = map;
  if (map.empty()) {
    for (const ModbusLineDevices& l : lines) {
      for (int slot : l.slots) assigned.push_back({l.line * kUnitsPerLine + slot, l.line, slot});
    }
  }
  for (size_t i = 0; i < assigned.size(); ++i) {
    const ModbusUnit& u = assigned[i];
    const std::string device = DeviceText(u.line, u.slot);
    // Default entries come from `lines` itself, so only a given map can name an unpolled device.
    if (!map.empty() && !Polled(lines, u.line, u.slot)) {
      return Unexpected("unit " + std::to_string(u.unit) + ": no device is polled at " + device);
    }
    if (u.unit < kFirstUnit || u.unit > kLastUnit) {
      return Unexpected(device + " would be unit " + std::to_string(u.unit) + ", outside " +
                        std::to_string(kFirstUnit) + ".." + std::to_string(kLastUnit) +
                        (map.empty() ? "; give the devices their units" : ""));
    }
    // Comparing with the earlier entries alone meets each pair once.
    for (size_t j = 0; j < i; ++j) {
      if (assigned[j].unit == u.unit) {
        return Unexpected("unit " + std::to_string(u.unit) + " is given to " +
                          DeviceText(assigned[j].line, assigned[j].slot) + " and to " + device);
      }
      if (assigned[j].line == u.line && assigned[j].slot == u.slot) {
        return Unexpected(device + " is given two units, " + std::to_string(assigned[j].unit) + " and " +
                          std::to_string(u.unit));
      }
    }
  }
  return assigned;
}

kalvera::Result<ModbusUnit> ParseUnitEntry(const std::string& text, int line) {
  const size_t eq = text.find('=');
  int slot = 0, unit = 0;
  // The npos test must come first: npos + 1 wraps to 0. "1=2=3" fails because "2=3" is not all
  // digits.
  if (eq == std::string::npos || !SmallNumber(text.substr(0, eq), &slot) || !SmallNumber(text.substr(eq + 1), &unit)) {
    return Unexpected("'" + text + "' is not SLOT=UNIT");
  }
  return ModbusUnit{unit, line, slot};
}

}  // namespace bench
