/*
 * Tracks a device from answering to lost by counting consecutive failures.
 */
#include "DeviceLink.h"

#include <algorithm>

namespace poller {

void DeviceLink::Good() {
  up_ = true;
  lost_ = false;
  failures_ = 0;
  interval_ = firstProbe_;
}

void DeviceLink::Failed(Clock::time_point now) {
  if (lost_) {
    // First probe 1 s, longest 5 s: waits run 1, 2, 4, 5, 5.
    interval_ = std::min(2 * interval_, longestProbe_);
    nextProbe_ = now + interval_;
    return;
  }
  if (++failures_ < lostAfter_) return;
  up_ = false;
  lost_ = true;
  interval_ = firstProbe_;
  nextProbe_ = now + interval_;
}

}  // namespace poller
