/*
 * Turns a snapshot into the JSON object its readers get: facts of the channel at the top, then one
 * entry per tag and one per device. Register, slot and decimals are parsed from each tag's address
 * text on every call.
 */
#include "ChannelState.h"

#include "Block.h"
#include "TagAddress.h"

namespace bench {

nlohmann::json DeviceCounters(const DeviceState& d) {
  // The cast picks the base struct, so the JSON conversion for the kernel's counters applies; the
  // timeout is then added under its own key.
  nlohmann::json counters = static_cast<const kernel_report::DeviceCounters&>(d);
  counters["timeoutMs"] = d.timeout_ms;
  return counters;
}

int DecimalsOfRegister(const std::string& register_kind) { return register_kind == "Q_SUM" ? 1 : 0; }

nlohmann::json ChannelStateJson(const Snapshot& snapshot, const std::string& transport, const std::string& channel_name,
                                bool simulated) {
  nlohmann::json tags = nlohmann::json::array();
  for (const TagState& t : snapshot.tags) {
    const std::optional<TagAddress> address = ParseTagAddress(t.address);
    // Both start as JSON null and stay so when the address does not parse or names no slot.
    nlohmann::json slot, register_name;
    if (address && address->slot) slot = *address->slot;
    if (address) register_name = address->name;
    // The decimals are looked up from `address`, as register_name has been moved from by then.
    tags.push_back({{"address", t.address},
                    {"register", std::move(register_name)},
                    {"slot", std::move(slot)},
                    {"decimals", DecimalsOfRegister(address ? address->name : "")},
                    {"accepted", t.accepted},
                    {"value", t.value},
                    {"kind", t.kind},
                    {"link", t.link},
                    {"ageMs", t.age_ms}});
  }
  nlohmann::json devices = nlohmann::json::array();
  for (const DeviceState& d : snapshot.devices) {
    devices.push_back({{"slot", d.slot}, {"address", d.address}, {"link", d.link}, {"counters", DeviceCounters(d)}});
  }
  return {{"transport", transport},  {"simulated", simulated},       {"channel", channel_name},
          {"scans", snapshot.scans}, {"running", snapshot.running},  {"commLink", snapshot.comm_link},
          {"tags", std::move(tags)}, {"devices", std::move(devices)}};
}

std::string ChannelName(const std::string& transport, bool simulated) {
  return simulated ? "sim" : PortNameOf(transport);
}

}  // namespace bench
