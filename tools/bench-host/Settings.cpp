/*
 * Reads and checks device settings and builds the default devices and tags. ParseDevice judges one
 * entry alone, so CheckDevices has to see the whole list to find a repeated slot. Failures come
 * back as a Result whose message names the offending text or slot.
 */
#include "Settings.h"

#include <set>

#include "TagAddress.h"

namespace bench {

namespace {

// A decimal integer in [low, high] filling the whole text.
bool ParseBounded(const std::string& text, int low, int high, int* value) {
  // Six digits reach at most 999999, so `v` cannot overflow before the range test. Leading zeros
  // count too: "0000001" is refused.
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

kalvera::Result<DeviceSetting> ParseDevice(const std::string& text) {
  // The split is at the first '=', so "1=5=6" leaves "5=6" as the address, which fails as not a
  // number.
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return Unexpected("'" + text + "' is not SLOT=ADDRESS");
  DeviceSetting parsed;
  if (!ParseBounded(text.substr(0, eq), 0, kMaxSlot, &parsed.slot))
    return Unexpected("'" + text + "': slot must be a number 0.." + std::to_string(kMaxSlot));
  if (!ParseBounded(text.substr(eq + 1), 0, kMaxAddress, &parsed.address))
    return Unexpected("'" + text + "': address must be a number 0.." + std::to_string(kMaxAddress));
  return parsed;
}

// Fixed text: change it together with kMinTraceMegabytes and kMaxTraceMegabytes.
std::string MegabyteRange() { return "0.005..100000"; }

kalvera::Result<void> CheckDevices(const std::vector<DeviceSetting>& devices) {
  std::set<int> slots;
  for (const DeviceSetting& d : devices) {
    // Only slots are compared; two slots with the same address pass.
    if (!slots.insert(d.slot).second) return Unexpected("device slot " + std::to_string(d.slot) + " is given twice");
  }
  return {};
}

std::string TooManyTags(size_t count) {
  return std::to_string(count) + " tags: a channel polls at most " + std::to_string(kMaxTags) + " (a round of " +
         std::to_string(kMaxTags) + " reads takes about 20 s at 9600 baud)";
}

std::vector<std::string> DefaultTags(const std::vector<DeviceSetting>& devices,
                                     const std::vector<std::string>& registers) {
  std::vector<std::string> tags;
  for (const DeviceSetting& d : devices) {
    const std::string n = std::to_string(d.slot);
    // Slot 2 with register "PV" gives "PV2:0", then "DEVICELINK2:".
    for (const std::string& name : registers) tags.push_back(name + n + ":0");
    tags.push_back("DEVICELINK" + n + ":");
  }
  tags.push_back("COMMLINK");
  return tags;
}

std::vector<std::string> LinkOnlyDeviceTags(const std::vector<std::string>& tags) {
  std::set<int> linked, polled;
  for (const std::string& tag : tags) {
    const std::optional<TagAddress> address = ParseTagAddress(tag);
    if (!address || !address->slot) continue;
    if (address->form == TagAddress::Form::DeviceLink) linked.insert(*address->slot);
    else polled.insert(*address->slot);
  }
  // With "DEVICELINK1:", "DEVICELINK2:" and "PV1:0", only slot 2 is linked but not polled, giving
  // "PV2:0". The sets yield each slot once, in ascending order.
  std::vector<std::string> extra;
  for (int slot : linked) {
    if (!polled.count(slot)) extra.push_back("PV" + std::to_string(slot) + ":0");
  }
  return extra;
}

std::vector<DeviceSetting> DefaultDevices() { return {{1, 1}, {2, 2}, {3, 3}}; }

}  // namespace bench
