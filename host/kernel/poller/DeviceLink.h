// The link state of one device, with hysteresis: lost after a run of failed transactions, back
// at the first good reply. A lost device is only probed, on a clock that backs off: the first
// probe a while after it was lost, each later one twice as long after the one before, up to a
// longest interval; a good reply puts the clock back to the start.
#pragma once
#include <chrono>
#include <cstdint>

namespace poller {

class DeviceLink {
 public:
  using Clock = std::chrono::steady_clock;

  DeviceLink(int32_t lostAfter, Clock::duration firstProbe, Clock::duration longestProbe)
      : lostAfter_(lostAfter), firstProbe_(firstProbe), longestProbe_(longestProbe), interval_(firstProbe) {}

  // Up once a good reply came and not lost since; a device never heard from is down.
  bool Up() const { return up_; }
  bool Lost() const { return lost_; }

  void Good();
  // A failed transaction (or probe) that ended at `now`.
  void Failed(Clock::time_point now);
  // When a lost device is probed next.
  Clock::time_point NextProbe() const { return nextProbe_; }

 private:
  const int32_t lostAfter_;
  const Clock::duration firstProbe_;
  const Clock::duration longestProbe_;
  bool up_ = false;
  bool lost_ = false;
  int32_t failures_ = 0;  // consecutive failed transactions
  Clock::duration interval_;
  Clock::time_point nextProbe_{};
};

}  // namespace poller
