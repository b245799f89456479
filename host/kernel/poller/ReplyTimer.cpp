/*
 * Turns measured response times into a time-out through running averages.
 */
#include "ReplyTimer.h"

#include <algorithm>
#include <cmath>

namespace poller {

int ReplyTimer::EstimateMs() const {
  if (!sampled_) return 0;
  // A first sample of 100 sets the deviation to 50: 100 + max(200, 50) = 300.
  const double margin = std::max(4 * deviationMs_, smoothedMs_ / 2);
  return static_cast<int>(std::ceil(smoothedMs_ + margin));
}

int ReplyTimer::TimeoutMs(int configuredMs) const {
  if (!sampled_ || configuredMs >= kCapMs) return configuredMs;
  return std::clamp(EstimateMs(), configuredMs, kCapMs);
}

void ReplyTimer::Sample(int responseMs) {
  const double r = std::max(0, responseMs);
  times_.Add(responseMs);
  if (!sampled_) {
    sampled_ = true;
    smoothedMs_ = r;
    deviationMs_ = r / 2;
    return;
  }
  // Uses the smoothed time from before this sample, so it must come before the next line.
  deviationMs_ = 0.75 * deviationMs_ + 0.25 * std::fabs(smoothedMs_ - r);
  smoothedMs_ = 0.875 * smoothedMs_ + 0.125 * r;
}

}  // namespace poller
