// What the monitor makes of a run's snapshots: silences that ended, a link lost, the rounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HealthMonitor.h"

using namespace bench;
using namespace bench::health;

namespace {

// One snapshot of one device: what its counters grew by since the one before, and its link.
struct Step {
  int good;
  int timeouts;
  bool link;
};

Snapshot SnapshotOf(const DeviceState& device, uint64_t scans) {
  Snapshot s;
  s.scans = scans;
  s.devices.push_back(device);
  return s;
}

// Feeds the steps a tenth of a second apart, one round completed with each.
DeviceRun Follow(const std::vector<Step>& steps) {
  HealthMonitor monitor(1.0);
  DeviceState d;
  d.slot = 1;
  double at = 0;
  uint64_t scans = 0;
  for (const Step& s : steps) {
    d.good += static_cast<uint64_t>(s.good);
    d.timeouts += static_cast<uint64_t>(s.timeouts);
    d.requests += static_cast<uint64_t>(s.good + s.timeouts);
    d.link = s.link;
    monitor.Add(SnapshotOf(d, ++scans), at);
    at += 0.1;
  }
  return monitor.Result().devices.at(0);
}

}  // namespace

TEST(HealthMonitor, CountsTheSilencesAfterWhichADeviceCameBack) {
  const struct {
    const char* what;
    std::vector<Step> steps;
    uint64_t dropouts;
    int longest_ms;
    uint64_t link_losses;
    bool silent_at_end;
  } cases[] = {
      {"answers throughout", {{1, 0, true}, {1, 0, true}, {1, 0, true}}, 0, 0, 0, false},
      {"one time-out a retry covers", {{1, 0, true}, {0, 1, true}, {1, 0, true}}, 0, 0, 0, false},
      {"two time-outs in a row, then back",
       {{1, 0, true}, {0, 1, true}, {0, 1, true}, {0, 0, true}, {1, 0, true}},
       1,
       400,
       0,
       false},
      {"two time-outs within one snapshot", {{1, 0, true}, {0, 2, true}, {1, 0, true}}, 1, 200, 0, false},
      {"lost, then found again",
       {{1, 0, true}, {0, 2, true}, {0, 2, false}, {0, 0, false}, {1, 0, true}, {0, 2, true}, {0, 3, false}},
       1,
       400,
       2,
       true},
      {"silent from the start, then answering", {{0, 2, false}, {0, 2, false}, {1, 0, true}}, 0, 0, 0, false},
      {"answered, then silent to the end", {{1, 0, true}, {0, 1, true}, {0, 1, true}}, 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    const DeviceRun r = Follow(c.steps);
    EXPECT_EQ(r.dropouts, c.dropouts) << c.what;
    EXPECT_EQ(r.longest_dropout_ms, c.longest_ms) << c.what;
    EXPECT_EQ(r.link_losses, c.link_losses) << c.what;
    EXPECT_EQ(r.silent_at_end, c.silent_at_end) << c.what;
  }
}

TEST(HealthMonitor, TakesTheRoundTimeFromWhenEachRoundWasSeenComplete) {
  HealthMonitor monitor(1.0);
  DeviceState d;
  d.slot = 1;
  // No round yet for 0.3 s, then one round every 0.25 s, then one of 1.5 s.
  const std::vector<std::pair<double, uint64_t>> seen = {{0, 0},    {0.3, 1}, {0.55, 2}, {0.8, 3},
                                                         {1.05, 4}, {1.3, 5}, {2.8, 6}};
  for (const auto& [at, scans] : seen) monitor.Add(SnapshotOf(d, scans), at);
  const HealthRun run = monitor.Result();
  EXPECT_EQ(run.rounds, 6u);
  EXPECT_DOUBLE_EQ(run.seconds, 2.8);
  EXPECT_NEAR(run.round_ms, 500, 1e-9);  // 2.5 s over the five rounds after the first was seen
  ASSERT_EQ(run.round_times.size(), 2u);
  EXPECT_NEAR(run.round_times[0].round_ms, 250, 1e-9);
  EXPECT_EQ(run.round_times[0].rounds, 4u);
  EXPECT_NEAR(run.round_times[1].round_ms, 1500, 1e-9);
}
