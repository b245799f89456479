#include "Measure.h"

#include <thread>

namespace bench {

namespace {

// How often a scan boundary is looked for, in µs: the scan counter is read this often while
// one is awaited, so a measured span is this much off at most at either end.
constexpr int kBoundaryPollUs = 2000;

}  // namespace

uint64_t SumOver(const std::map<uint64_t, uint64_t>& times, const std::map<uint64_t, uint64_t>& threads) {
  uint64_t sum = 0;
  for (const auto& [tid, ns] : times) {
    if (threads.count(tid)) sum += ns;
  }
  return sum;
}

std::map<uint64_t, uint64_t> NewThreads(const std::map<uint64_t, uint64_t>& before,
                                        const std::map<uint64_t, uint64_t>& after) {
  std::map<uint64_t, uint64_t> fresh;
  for (const auto& entry : after) {
    if (!before.count(entry.first)) fresh.insert(entry);
  }
  return fresh;
}

uint64_t SumOf(const Snapshot& snapshot, uint64_t DeviceState::*counter, int first, int last) {
  uint64_t sum = 0;
  for (const DeviceState& device : snapshot.devices) {
    if (device.slot >= first && device.slot <= last) sum += device.*counter;
  }
  return sum;
}

kalvera::Result<Snapshot> NextScan(const ChannelSession& channel, uint64_t after, SteadyClock::time_point* seen,
                                   int limit_ms) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    kalvera::Result<Snapshot> snapshot = channel.Read();
    if (!snapshot) return snapshot;
    *seen = SteadyClock::now();
    if (snapshot->scans > after) return snapshot;
    if (*seen >= deadline) return Unexpected("no scan within " + std::to_string(limit_ms) + " ms");
    std::this_thread::sleep_for(std::chrono::microseconds(kBoundaryPollUs));
  }
}

}  // namespace bench
