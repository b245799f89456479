// A time series of a channel: one row per completed round, as CSV (a header line first) or as
// JSON lines. Each row carries the wall-clock time, the round, the channel's link, every tag's
// value and link and every device's link and counters.
#pragma once
#include <string>

#include "Snapshot.h"
#include "WallClock.h"

namespace bench {

// time,round,commLink, then per tag ADDRESS,ADDRESS.link, then per device deviceN.link and
// deviceN.COUNTER for every counter and deviceN.timeoutMs.
std::string SeriesCsvHeader(const Snapshot& snapshot);
std::string SeriesCsvRow(const Snapshot& snapshot, WallTime time);

// {"time", "round", "simulated", "commLink", "tags": {ADDRESS: {"value", "link", "ageMs"}},
//  "devices": [{"slot", "address", "link", counters..., "timeoutMs"}]} on one line; `simulated`:
// the instruments are the bench host's own.
std::string SeriesJsonLine(const Snapshot& snapshot, WallTime time, bool simulated);

}  // namespace bench
