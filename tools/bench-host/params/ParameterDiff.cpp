/*
 * Takes two parameter sets, pairs their devices by slot and turns the outcome into text.
 * CompareParameters gathers the slots of both sides and has Compare walk the code range for each,
 * which yields one DeviceDifference per slot. The table and the JSON are both made from that list
 * alone, so they agree and neither needs the sets again. A missing value travels as an empty
 * optional together with its reason and becomes "-" in the table and null in the JSON.
 */
#include "ParameterDiff.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "JsonText.h"

namespace bench {

namespace {

// Gives none both for a code listed as missing and for one not listed at all; Lists tells the two
// apart.
std::optional<int64_t> ValueOf(const DeviceParameters& d, int code) {
  const auto found = d.values.find(code);
  return found == d.values.end() ? std::nullopt : std::optional<int64_t>(found->second);
}

bool Lists(const DeviceParameters& d, int code) { return d.values.count(code) || d.missing.count(code); }

std::string WhyNone(const DeviceParameters& d, int code) {
  const auto found = d.missing.find(code);
  return found == d.missing.end() ? std::string() : found->second;
}

// Either pointer may be null, for a device that only one side has. The result then carries one
// address, compared stays 0 and no codes are listed, which Heading reports as "only in".
DeviceDifference Compare(int slot, const DeviceParameters* a, const DeviceParameters* b) {
  DeviceDifference device;
  device.slot = slot;
  if (a) device.address_a = a->address;
  if (b) device.address_b = b->address;
  if (!a || !b) return device;
  for (int code = 0; code < kParameterCodes; ++code) {
    CodeDifference d{code, ValueOf(*a, code), ValueOf(*b, code), WhyNone(*a, code), WhyNone(*b, code)};
    // Skips a code that one side does not list, or that has no value on either side, before it is
    // counted. With 300 against 300 the code counts as compared; with 300 against a missing value
    // it counts and differs as well.
    if (!Lists(*a, code) || !Lists(*b, code) || (!d.a && !d.b)) continue;
    ++device.compared;
    if (!d.a || !d.b || *d.a != *d.b) device.codes.push_back(std::move(d));
  }
  return device;
}

std::string Value(const std::optional<int64_t>& value) { return value ? std::to_string(*value) : "-"; }

// Reads the other side's address unchecked once one is absent, so at least one must be set.
// CompareParameters ensures this by taking its slots from the devices themselves.
std::string Heading(const DeviceDifference& d, const std::string& a_name, const std::string& b_name) {
  if (!d.address_b) return fmt::format("slot {}, address {}: only in {}", d.slot, *d.address_a, a_name);
  if (!d.address_a) return fmt::format("slot {}, address {}: only in {}", d.slot, *d.address_b, b_name);
  const std::string address = *d.address_a == *d.address_b ? fmt::format("address {}", *d.address_a)
                                                           : fmt::format("address {} in {}, {} in {}", *d.address_a,
                                                                         a_name, *d.address_b, b_name);
  // Has to come before the test for no differences, or a pair with nothing in common would be
  // called the same in 0 codes.
  if (d.compared == 0) return fmt::format("slot {}, {}: no code with a value to compare", d.slot, address);
  if (d.codes.empty()) return fmt::format("slot {}, {}: the same in {} codes", d.slot, address, d.compared);
  return fmt::format("slot {}, {}: {} of {} codes differ", d.slot, address, d.codes.size(), d.compared);
}

}  // namespace

std::vector<DeviceDifference> CompareParameters(const ParameterSet& a, const ParameterSet& b) {
  // The set merges slots found on both sides and puts the result in ascending slot order.
  std::set<int> slots;
  for (const DeviceParameters& d : a.devices) slots.insert(d.slot);
  for (const DeviceParameters& d : b.devices) slots.insert(d.slot);
  std::vector<DeviceDifference> devices;
  for (int slot : slots) devices.push_back(Compare(slot, FindSlot(a, slot), FindSlot(b, slot)));
  return devices;
}

std::string DifferenceTable(const std::vector<DeviceDifference>& devices, const std::string& a_name,
                            const std::string& b_name) {
  // Seven columns hold the longest value, "-55536", with one to spare; a longer side name widens
  // its own column.
  const size_t width_a = std::max<size_t>(a_name.size(), 7), width_b = std::max<size_t>(b_name.size(), 7);
  std::string text;
  for (const DeviceDifference& d : devices) {
    text += Heading(d, a_name, b_name) + "\n";
    if (d.codes.empty()) continue;
    text += fmt::format("  {:>4}  {:>{}}  {:>{}}\n", "code", a_name, width_a, b_name, width_b);
    for (const CodeDifference& c : d.codes)
      text += fmt::format("  {:>4}  {:>{}}  {:>{}}\n", c.code, Value(c.a), width_a, Value(c.b), width_b);
  }
  return text;
}

std::string DifferenceJson(const std::vector<DeviceDifference>& devices, const std::string& a_name,
                           const std::string& b_name) {
  using nlohmann::ordered_json;
  ordered_json doc = {{"a", a_name}, {"b", b_name}, {"devices", ordered_json::array()}};
  for (const DeviceDifference& d : devices) {
    ordered_json device = {{"slot", d.slot},
                           {"address",
                            {{"a", d.address_a ? ordered_json(*d.address_a) : ordered_json()},
                             {"b", d.address_b ? ordered_json(*d.address_b) : ordered_json()}}},
                           {"compared", d.compared},
                           {"differences", ordered_json::array()}};
    for (const CodeDifference& c : d.codes) {
      ordered_json code = {{"code", c.code},
                           {"a", c.a ? ordered_json(*c.a) : ordered_json()},
                           {"b", c.b ? ordered_json(*c.b) : ordered_json()}};
      // The reason is added only beside a null, so a side with a value has no "whyA" or "whyB"
      // key.
      if (!c.a) code["whyA"] = c.why_a;
      if (!c.b) code["whyB"] = c.why_b;
      device["differences"].push_back(std::move(code));
    }
    doc["devices"].push_back(std::move(device));
  }
  return JsonText(doc, 2) + "\n";
}

}  // namespace bench
