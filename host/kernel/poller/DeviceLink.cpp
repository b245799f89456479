#include "DeviceLink.h"

namespace poller {

bool DeviceLink::PollThisRound() {
  if (!lost_) return true;
  if (++skipped_ < pollEvery_) return false;
  skipped_ = 0;
  return true;
}

void DeviceLink::Good() {
  up_ = true;
  lost_ = false;
  failures_ = 0;
  skipped_ = 0;
}

void DeviceLink::Failed() {
  if (++failures_ < lostAfter_) return;
  if (!lost_) skipped_ = 0;
  up_ = false;
  lost_ = true;
}

}  // namespace poller
