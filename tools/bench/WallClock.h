// Wall-clock times as the bench host prints them: ISO 8601 in UTC with milliseconds,
// "2026-12-22T07:30:12.345Z", which spreadsheets, pandas and people read alike.
#pragma once
#include <chrono>
#include <string>

namespace bench {

using WallTime = std::chrono::system_clock::time_point;

std::string IsoTime(WallTime time);

}  // namespace bench
