// What a line-health run saw: each device's counters and reply times at its end, how often
// each fell silent and came back, and the round time over the run. Times in seconds since the
// run began, durations in milliseconds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Snapshot.h"

namespace bench::health {

struct DeviceRun {
  DeviceState state;           // counters and reply times at the end of the run
  uint64_t dropouts = 0;       // times it fell silent after answering, and answered again
  int longest_dropout_ms = 0;  // from the last reply before such a silence to the first after it
  uint64_t link_losses = 0;    // times its link went down after it had been up
  bool silent_at_end = false;  // its last requests got no reply at all
};

// The rounds completed in a stretch of the run, and how long each took on average.
struct RoundPoint {
  double at_s = 0;
  double round_ms = 0;
  uint64_t rounds = 0;
};

struct HealthRun {
  double seconds = 0;   // how long it polled
  uint64_t rounds = 0;  // rounds over every tag completed in that time
  double round_ms = 0;  // their mean, from the first completed round to the last
  std::vector<DeviceRun> devices;
  std::vector<RoundPoint> round_times;
  std::string line_error;  // the last transport failure the kernel reported, if any
};

}  // namespace bench::health
