// The effective time-out of one device, in the manner of TCP's retransmission timer: a
// smoothed response time plus four times its mean deviation (at least half the smoothed time),
// never below the configured time-out and never above a cap. Replies that came late widen it;
// replies in time let it settle. Times in milliseconds (response time: from the request sent
// to the first byte of its reply). Every time it learns from is kept in a histogram too.
#pragma once
#include "ReplyTimes.h"

namespace poller {

class ReplyTimer {
 public:
  // The widest effective time-out (5 s); a configured time-out above it is kept as it is.
  static constexpr int kCapMs = 5000;

  // The time-out to wait for a reply's first byte, given the configured one.
  int TimeoutMs(int configuredMs) const;
  // The response time the replies fed suggest as the longest, without the cap: the smoothed
  // time and its margin; 0 before the first.
  int EstimateMs() const;
  // A reply's first byte came `responseMs` after its request: in time, or late (after the
  // drain found it). Only replies that can be told apart from earlier requests' are fed.
  void Sample(int responseMs);
  // Whether any reply was fed.
  bool Sampled() const { return sampled_; }
  // Every response time sampled so far.
  const kernel_report::ReplyTimes& Times() const { return times_; }

 private:
  kernel_report::ReplyTimes times_;
  bool sampled_ = false;
  double smoothedMs_ = 0;
  double deviationMs_ = 0;
};

}  // namespace poller
