// The shares of a device's replies that came within a time, read from the kernel's histogram of
// reply times. A percentile is the upper edge of the bucket in which that share is reached, and
// never more than the longest reply: at or a little above the true value, never below it, which
// is the safe side for a time-out. Times in milliseconds.
#pragma once
#include <cstdint>

#include "ReplyTimes.h"

namespace bench::health {

using kernel_report::ReplyTimes;

struct ReplyPercentiles {
  uint64_t count = 0;  // replies timed; the others are 0 when there were none
  int median_ms = 0;
  int p95_ms = 0;
  int p99_ms = 0;
  int max_ms = 0;
};

// The time within which a share `share` (0..1) of the replies came; 0 without replies.
int Percentile(const ReplyTimes& times, double share);

ReplyPercentiles Summarize(const ReplyTimes& times);

// The replies of both, as one histogram (for the line as a whole).
ReplyTimes Merged(const ReplyTimes& a, const ReplyTimes& b);

// How many replies took longer than `ms`, counted by whole buckets above it: at least that many did.
uint64_t RepliesAbove(const ReplyTimes& times, int ms);

}  // namespace bench::health
