#include "OwedReplies.h"

#include <algorithm>

namespace poller {

void OwedReplies::Sent(const std::vector<uint8_t>& request, Clock::time_point at) {
  if (owed_.size() == kMostKept) owed_.pop_front();
  owed_.push_back({request, at});
  spoilt_ = std::min(spoilt_, owed_.size());
}

void OwedReplies::Forget(Clock::time_point now, Clock::duration horizon) {
  while (!owed_.empty() && now - owed_.front().sentAt >= horizon) owed_.pop_front();
  spoilt_ = std::min(spoilt_, owed_.size());
}

void OwedReplies::HeardSpoilt() { spoilt_ = std::min(spoilt_ + 1, owed_.size()); }

bool OwedReplies::AnyOtherThan(const std::vector<uint8_t>& request) const {
  for (const Request& r : owed_) {
    if (r.bytes != request) return true;
  }
  return false;
}

std::optional<OwedReplies::Clock::time_point> OwedReplies::Answer(bool sparingLast) {
  if (owed_.empty() || (sparingLast && owed_.size() == 1)) return std::nullopt;
  // In order, the spoilt replies answered the oldest requests, and this one answers the next.
  // The oldest request is dropped all the same, so that no request is taken as answered sooner
  // than a sound reply came; the spoilt replies still stand for the requests after it.
  const size_t answerable = owed_.size() - (sparingLast ? 1 : 0);
  const std::optional<Clock::time_point> sentAt =
      spoilt_ < answerable ? std::optional<Clock::time_point>(owed_[spoilt_].sentAt) : std::nullopt;
  owed_.pop_front();
  spoilt_ = std::min(spoilt_, owed_.size());
  return sentAt;
}

}  // namespace poller
