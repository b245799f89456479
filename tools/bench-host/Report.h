// How the bench host reports one scan of a channel: one JSON object, or CSV rows one per tag.
// Times are wall-clock (WallClock.h); a value's time is the scan's time less the value's age.
#pragma once
#include <string>

#include "Snapshot.h"
#include "WallClock.h"

namespace bench {

// {"transport", "simulated", "time", "scans", "commLink", "roundLimitMs",
//  "tags": [{"address", "accepted", "value", "kind", "link", "ageMs", "time"}],
//  "devices": [{"slot", "address", "link", "requests", "good", "timeouts", "shortReplies",
//               "checksumErrors", "late", "lineDown", "retries", "timeoutMs"}]},
// indented, with a final newline. Texts that are not UTF-8 have their bad bytes replaced.
// `simulated`: the instruments are the bench host's own.
std::string JsonReport(const Snapshot& snapshot, const std::string& transport, bool simulated, WallTime time);

// A header line, then one line per tag: address,value,kind,link,accepted,ageMs,time.
std::string CsvReport(const Snapshot& snapshot, WallTime time);

// A CSV field, quoted when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text);

// One device as the JSON outputs give it: slot, address, link, every counter, timeoutMs.
nlohmann::ordered_json DeviceJson(const DeviceState& device);

// The time of a tag's value, or null before its first update.
nlohmann::ordered_json ValueTime(const TagState& tag, WallTime time);

}  // namespace bench
