// The round times of a line for its histogram: the kernel lists the times of its last rounds
// in each snapshot; this takes those it has not taken yet, also across a channel started anew
// (whose rounds count from 0 again). Times in seconds.
#pragma once
#include <array>
#include <cstdint>

#include "Exposition.h"
#include "Snapshot.h"

namespace gateway {

class RoundTimes {
 public:
  // From a tenth of a round at 115200 baud to a thousand tags at 9600 baud.
  static constexpr std::array<double, 13> kUpperSeconds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5,
                                                           1,     2.5,  5,     10,   30,  60};

  // Takes the rounds of `snapshot` that came after those taken last. Rounds the kernel no
  // longer lists (more of them than it keeps between two looks) are left out.
  void Take(const bench::Snapshot& snapshot);
  void Add(double seconds);

  Buckets Histogram() const;
  uint64_t Count() const { return count_; }

 private:
  std::array<uint64_t, kUpperSeconds.size()> counts_{};
  uint64_t above_ = 0;
  uint64_t count_ = 0;
  double sum_ = 0;
  int channel_ = 0;     // the channel whose rounds were taken last
  uint64_t taken_ = 0;  // of its rounds, those timed up to the last look
};

}  // namespace gateway
