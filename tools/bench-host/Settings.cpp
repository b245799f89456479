#include "Settings.h"

#include <cctype>
#include <set>

namespace bench {

namespace {

// A decimal integer in [low, high] filling the whole text.
bool ParseBounded(const std::string& text, int low, int high, int* value) {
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

std::string MegabyteRange() { return "0.005..100000"; }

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
    for (const char* kind : {"PV", "SVR", "ALARM", "PARM", "Q_SUM", "MV"}) tags.push_back(kind + n + ":0");
    tags.push_back("DEVICELINK" + n + ":");
  }
  tags.push_back("COMMLINK");
  return tags;
}

namespace {

// Splits a tag address into its register name (upper-cased) and the device slot written after
// it ("PARM12:3" -> "PARM", 12); the slot is -1 when none is written.
void SplitTag(const std::string& tag, std::string* name, int* slot) {
  size_t i = 0;
  name->clear();
  while (i < tag.size() && (std::isalpha(static_cast<unsigned char>(tag[i])) || tag[i] == '_'))
    name->push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(tag[i++]))));
  const size_t digits = i;
  while (i < tag.size() && std::isdigit(static_cast<unsigned char>(tag[i]))) ++i;
  *slot = -1;
  if (i > digits && i < tag.size() && tag[i] == ':') ParseBounded(tag.substr(digits, i - digits), 0, kMaxSlot, slot);
}

}  // namespace

std::vector<std::string> LinkOnlyDeviceTags(const std::vector<std::string>& tags) {
  std::set<int> linked, polled;
  for (const std::string& tag : tags) {
    std::string name;
    int slot;
    SplitTag(tag, &name, &slot);
    if (slot < 0) continue;
    if (name == "DEVICELINK" || name == "ENDEVICELINK") linked.insert(slot);
    else polled.insert(slot);
  }
  std::vector<std::string> extra;
  for (int slot : linked) {
    if (!polled.count(slot)) extra.push_back("PV" + std::to_string(slot) + ":0");
  }
  return extra;
}

std::vector<DeviceSetting> DefaultDevices() { return {{1, 1}, {2, 2}, {3, 3}}; }

}  // namespace bench
