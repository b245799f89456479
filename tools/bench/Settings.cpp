/*
 * Turns option texts into checked values and supplies the devices and tags to fall back on. Both
 * parsers fill a local copy and assign it after the last check, so a failed parse leaves the
 * caller's object as it was and puts the reason in error. The slot number ties the parts together:
 * CheckDevices refuses a repeated one, and DefaultTags builds the tag addresses from it.
 */
#include "Settings.h"

#include <cmath>
#include <cstdlib>
#include <set>

namespace bench {

namespace {

// A decimal integer in [low, high] filling the whole text.
bool ParseBounded(const std::string& text, int low, int high, int* value) {
  // At most six digits keep the sum within an int (999999); signs and blanks fail the digit test.
  if (text.empty() || text.size() > 6) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  *value = v;
  return true;
}

}  // namespace

bool ParseDevice(const std::string& text, DeviceSetting* device, std::string* error) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) {
    *error = "'" + text + "' is not SLOT=ADDRESS";
    return false;
  }
  DeviceSetting parsed;
  if (!ParseBounded(text.substr(0, eq), 0, kMaxSlot, &parsed.slot)) {
    *error = "'" + text + "': slot must be a number 0.." + std::to_string(kMaxSlot);
    return false;
  }
  if (!ParseBounded(text.substr(eq + 1), 0, kMaxAddress, &parsed.address)) {
    *error = "'" + text + "': address must be a number 0.." + std::to_string(kMaxAddress);
    return false;
  }
  *device = parsed;
  return true;
}

bool ParseWrite(const std::string& text, WriteRequest* write, std::string* error) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    *error = "'" + text + "' is not TAG=VALUE";
    return false;
  }
  WriteRequest parsed{text.substr(0, eq), text.substr(eq + 1), 0};
  // Decimal digits with an optional sign and fraction; no blanks, exponents or hexadecimal.
  const std::string& v = parsed.value;
  // A lone sign leaves i at the end of the text, which makes number false. A lone point passes the
  // loop and is caught by the digit count, while ".5" and "5." are accepted.
  size_t i = v.size() > 0 && (v[0] == '-' || v[0] == '+') ? 1 : 0;
  size_t digits = 0;
  bool point = false;
  bool number = i < v.size();
  for (; i < v.size() && number; ++i) {
    if (v[i] >= '0' && v[i] <= '9') ++digits;
    else if (v[i] == '.' && !point) point = true;
    else number = false;
  }
  if (!number || digits == 0) {
    *error = "'" + text + "': the value '" + v + "' is not a decimal number";
    return false;
  }
  parsed.number = std::strtod(v.c_str(), nullptr);
  // The range applies to the rounded value, though number keeps its fraction: in the default
  // rounding mode 65535.4 passes as 65535, while 65535.5 becomes 65536 and fails.
  const double rounded = std::nearbyint(parsed.number);
  if (rounded < -32768 || rounded > 65535) {
    *error = "'" + text + "': the value is outside the parameter's 16-bit range -32768..65535";
    return false;
  }
  *write = parsed;
  return true;
}

bool CheckDevices(const std::vector<DeviceSetting>& devices, std::string* error) {
  std::set<int> slots;
  for (const DeviceSetting& d : devices) {
    if (!slots.insert(d.slot).second) {
      *error = "device slot " + std::to_string(d.slot) + " is given twice";
      return false;
    }
  }
  return true;
}

std::vector<std::string> DefaultTags(const std::vector<DeviceSetting>& devices) {
  std::vector<std::string> tags;
  for (const DeviceSetting& d : devices) {
    const std::string n = std::to_string(d.slot);
    // Slot 2 gives PV2:0 to MV2:0 and then DEVICELINK2:, seven tags; three devices make 22 with
    // COMMLINK.
    for (const char* kind : {"PV", "SVR", "ALARM", "PARM", "Q_SUM", "MV"}) tags.push_back(kind + n + ":0");
    tags.push_back("DEVICELINK" + n + ":");
  }
  tags.push_back("COMMLINK");
  return tags;
}

std::vector<DeviceSetting> DefaultDevices() { return {{1, 1}, {2, 2}, {3, 3}}; }

}  // namespace bench
