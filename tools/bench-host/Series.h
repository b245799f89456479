// A time series of a channel: one row per completed round, as CSV (a header line first) or as
// JSON lines. Each row carries the wall-clock time, the round, the channel's link, every tag's
// value and link and every device's link and counters.
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Snapshot.h"
#include "WallClock.h"

namespace bench {

// A tag's value as a gateway shows it beside the raw one (a tag with a name, unit, scale,
// offset or decimals): its name and unit, the shown number (null without a value) and its text.
// An entry without a name, and a tag past the list, shows its raw value only.
struct SeriesShown {
  std::string name;
  std::string unit;
  nlohmann::json value;
  std::string text;
};

// time,round,commLink, then per tag ADDRESS,ADDRESS.link (and "NAME [UNIT]" for one shown),
// then per device deviceN.link and deviceN.COUNTER for every counter and deviceN.timeoutMs.
std::string SeriesCsvHeader(const Snapshot& snapshot, const std::vector<SeriesShown>& shown = {});
std::string SeriesCsvRow(const Snapshot& snapshot, WallTime time, const std::vector<SeriesShown>& shown = {});

// {"time", "round", "simulated", "commLink", "tags": {ADDRESS: {"value", "link", "ageMs"}},
//  "devices": [{"slot", "address", "link", counters..., "timeoutMs"}]} on one line; `simulated`:
// the instruments are the bench host's own. A shown tag has "name", "unit" and "shown" besides.
std::string SeriesJsonLine(const Snapshot& snapshot, WallTime time, bool simulated,
                           const std::vector<SeriesShown>& shown = {});

}  // namespace bench
