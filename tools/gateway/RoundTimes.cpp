/*
 * Sorts round durations into fixed buckets with a running count and sum: Take feeds Add the rounds
 * not yet seen, and Histogram copies the totals out.
 */
#include "RoundTimes.h"

#include <algorithm>

namespace gateway {

void RoundTimes::Add(double seconds) {
  // The first bound not below the time takes it, so both 0.03 and 0.05 count under 0.05; a time
  // past 60 goes to above_.
  const auto at = std::lower_bound(kUpperSeconds.begin(), kUpperSeconds.end(), seconds);
  if (at == kUpperSeconds.end()) ++above_;
  else ++counts_[static_cast<size_t>(at - kUpperSeconds.begin())];
  ++count_;
  sum_ += seconds;
}

void RoundTimes::Take(const bench::Snapshot& snapshot) {
  // A total below taken_ means the count began again; without the reset the unsigned subtraction
  // below would wrap.
  if (snapshot.channel != channel_ || snapshot.rounds_timed < taken_) {
    channel_ = snapshot.channel;
    taken_ = 0;
  }
  const uint64_t fresh = snapshot.rounds_timed - taken_;
  const size_t listed = snapshot.round_micros.size();
  // With taken_ at 100, rounds_timed at 110 and 8 times listed, fresh is 10 and the last 8 are
  // added.
  const size_t take = static_cast<size_t>(std::min<uint64_t>(fresh, listed));
  for (size_t i = listed - take; i < listed; ++i) Add(static_cast<double>(snapshot.round_micros[i]) / 1e6);
  taken_ = snapshot.rounds_timed;
}

Buckets RoundTimes::Histogram() const {
  Buckets buckets;
  buckets.upper.assign(kUpperSeconds.begin(), kUpperSeconds.end());
  buckets.counts.assign(counts_.begin(), counts_.end());
  buckets.above = above_;
  buckets.sum = sum_;
  return buckets;
}

}  // namespace gateway
