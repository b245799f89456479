// The effective time-out a device's response times give, against known answers.
#include <gtest/gtest.h>

#include <vector>

#include "ReplyTimer.h"

namespace {

// Feeds each case's reply times, in milliseconds, to a fresh timer and checks the time-out it then
// gives for a configured one. Times writes such a series as runs of {ms, count}, kept in order:
// {{5, 20}, {200, 1}} is twenty 5s and then one 200, 21 samples in all.
std::vector<int> Times(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<int> samples;
  for (const auto& [ms, count] : runs) samples.insert(samples.end(), static_cast<size_t>(count), ms);
  return samples;
}

}  // namespace

TEST(ReplyTimer, WidensForLateRepliesSettlesAndStaysWithinItsBounds) {
  const struct {
    const char* what;
    std::vector<int> samples;
    int configuredMs;
    int expectedMs;
  } cases[] = {
      {"nothing heard yet", {}, 100, 100},
      {"replies well in time", Times({{5, 20}}), 100, 100},
      {"a first reply late", {200}, 100, 600},
      {"one late reply after many in time", Times({{5, 20}, {200, 1}}), 100, 225},
      {"replies keep coming at 200 ms", Times({{200, 40}}), 100, 300},
      {"a device answering after 650 ms", Times({{650, 4}}), 300, 1199},
      {"a reply far too late", {10000}, 100, poller::ReplyTimer::kCapMs},
      {"a configured time-out above the cap", {200}, 6000, 6000},
      {"a negative time read as 0", {-5}, 100, 100},
  };
  for (const auto& c : cases) {
    poller::ReplyTimer timer;
    for (int ms : c.samples) timer.Sample(ms);
    // The configured time-out goes in only here, after the last sample, so a case checks the final
    // answer and none on the way.
    EXPECT_EQ(timer.TimeoutMs(c.configuredMs), c.expectedMs) << c.what;
  }
}
