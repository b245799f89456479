// Small builders for the health tests: a device's end state from its counters and reply times.
#pragma once
#include <initializer_list>
#include <utility>

#include "HealthRun.h"

namespace health_test {

struct Counts {
  uint64_t good = 0, timeouts = 0, checksum = 0, shortReplies = 0, late = 0, overlong = 0, stray = 0, lineDown = 0;
};

// Reply times as (milliseconds, how many) runs.
inline kernel_report::ReplyTimes Times(std::initializer_list<std::pair<int, int>> runs) {
  kernel_report::ReplyTimes t;
  for (const auto& [ms, count] : runs) {
    for (int i = 0; i < count; ++i) t.Add(ms);
  }
  return t;
}

inline bench::health::DeviceRun Device(int slot, const Counts& c, kernel_report::ReplyTimes times = {}) {
  bench::health::DeviceRun r;
  kernel_report::DeviceState& d = r.state;
  d.slot = slot;
  d.address = slot + 10;
  d.good = c.good;
  d.timeouts = c.timeouts;
  d.checksumErrors = c.checksum;
  d.shortReplies = c.shortReplies;
  d.late = c.late;
  d.requests = c.good + c.timeouts + c.checksum + c.shortReplies + c.late;
  d.overlong_replies = c.overlong;
  d.stray_bytes = c.stray;
  d.lineDown = c.lineDown;
  d.reply_times = times;
  d.timeout_ms = 300;
  d.link = c.good > 0;
  return r;
}

}  // namespace health_test
