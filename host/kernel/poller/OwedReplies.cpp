#include "OwedReplies.h"

namespace poller {

void OwedReplies::Sent(const std::vector<uint8_t>& request, Clock::time_point at) {
  if (owed_.size() == kMostKept) owed_.pop_front();
  owed_.push_back({request, at});
}

void OwedReplies::Forget(Clock::time_point now, Clock::duration horizon) {
  while (!owed_.empty() && now - owed_.front().sentAt >= horizon) owed_.pop_front();
}

bool OwedReplies::AnyOtherThan(const std::vector<uint8_t>& request) const {
  for (const Request& r : owed_) {
    if (r.bytes != request) return true;
  }
  return false;
}

std::optional<OwedReplies::Clock::time_point> OwedReplies::Answer(bool sparingLast) {
  if (owed_.empty() || (sparingLast && owed_.size() == 1)) return std::nullopt;
  const Clock::time_point sentAt = owed_.front().sentAt;
  owed_.pop_front();
  return sentAt;
}

}  // namespace poller
