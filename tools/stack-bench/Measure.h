// What the stack benchmark's measurements share: spans of time, the CPU of the kernel's
// threads, counters summed over devices, and waits for a scan boundary.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "ChannelSession.h"

namespace bench {

using SteadyClock = std::chrono::steady_clock;

inline double Seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

// The CPU time of the threads in `threads` (by id), summed from a reading of ThreadCpuTimes.
uint64_t SumOver(const std::map<uint64_t, uint64_t>& times, const std::map<uint64_t, uint64_t>& threads);
// The threads of `after` that `before` did not have, with their CPU time then.
std::map<uint64_t, uint64_t> NewThreads(const std::map<uint64_t, uint64_t>& before,
                                        const std::map<uint64_t, uint64_t>& after);

// A counter summed over the devices whose slots lie in [first, last].
uint64_t SumOf(const Snapshot& snapshot, uint64_t DeviceState::*counter, int first = 0, int last = 255);

// Reads snapshots until the scan count moves past `after`; the snapshot, and in `seen` when it
// was seen.
kalvera::Result<Snapshot> NextScan(const ChannelSession& channel, uint64_t after, SteadyClock::time_point* seen,
                                   int limit_ms);

}  // namespace bench
