// The channel's state as the web view and the MQTT gateway hand it on: one JSON object built
// from a snapshot, with each tag's device slot and each device's counters as one object, so
// that a counter the kernel adds shows up without changes to the page.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "Snapshot.h"

namespace bench {

// {"transport", "simulated" (the bench host's own simulated instruments), "channel", "scans",
//  "running", "commLink",
//  "tags": [{"address", "register" (the register or link name, upper-case: "PARM", "DEVICELINK";
//             null for a text that is no address), "slot" (number or null), "decimals" (of the
//             register's values), "accepted", "value",
//             "kind" (of the value: "int", "real", "bool", "empty"), "link", "ageMs"}],
//  "devices": [{"slot", "address", "link", "counters": {"requests", "good", ...}}]}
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
