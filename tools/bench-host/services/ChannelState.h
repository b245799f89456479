// The channel's state as the web view and the MQTT gateway hand it on: one JSON object built
// from a snapshot, with each tag's device slot and each device's counters as one object, so
// that a counter the kernel adds shows up without changes to the page.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "Snapshot.h"

namespace bench {

// {"transport", "simulated", "channel", "scans", "running", "commLink",
//  "tags": [{"address", "register" ("PV", "Q_SUM", ...), "slot" (number or null), "decimals",
//            "accepted", "value", "kind", "link", "ageMs"}],
//  "devices": [{"slot", "address", "link", "counters": {"requests", "good", ...}}]}
// `simulated`: the channel polls the bench host's own simulated controllers.
nlohmann::json ChannelStateJson(const Snapshot& snapshot, const std::string& transport, const std::string& channel_name,
                                bool simulated);

// The decimals a register's values carry: the accumulated flow (Q_SUM) comes in tenths, every
// other register in whole units.
int DecimalsOfRegister(const std::string& register_kind);

// The device's counters by the kernel's names.
nlohmann::json DeviceCounters(const DeviceState& device);

// The channel's name in topics and titles: "sim" for the bench host's own simulated controllers,
// else the port's name as the trace file has it ("ttyUSB0", "COM3", "pts3", "TCP4001").
std::string ChannelName(const std::string& transport, bool simulated);

}  // namespace bench
