// Follows a polling channel through its snapshots, taken often (every few tens of
// milliseconds), and keeps what the end state alone does not show: each silence of a device
// that had answered (time-outs in a row and nothing else) and whether it ended, the link going
// down, and the round time in stretches of the run. Memory stays bounded: a device's state
// and one point per stretch.
#pragma once
#include <map>

#include "HealthRun.h"

namespace bench::health {

class HealthMonitor {
 public:
  // `stretch_s`: the length of run over which one point of the round time is taken.
  explicit HealthMonitor(double stretch_s) : stretch_s_(stretch_s) {}

  // A snapshot taken `at_s` seconds into the run; snapshots come in time order.
  void Add(const Snapshot& snapshot, double at_s);
  HealthRun Result() const;

 private:
  struct Track {
    DeviceRun run;
    uint64_t heard = 0;  // replies of any kind so far: good, late, corrupt or short
    uint64_t timeouts = 0;
    uint64_t failed_in_row = 0;  // time-outs since the last reply
    bool answered = false;
    bool up = false;
    double last_heard_s = 0;
  };
  void Follow(Track& track, const DeviceState& device, double at_s);
  void FollowRounds(uint64_t scans, double at_s);

  double stretch_s_;
  std::map<int, Track> tracks_;  // by slot
  std::string line_error_;
  double last_at_s_ = 0;
  uint64_t scans_ = 0;
  double scan_seen_s_ = 0;    // when the latest round was seen complete
  uint64_t first_scans_ = 0;  // rounds complete at the first snapshot that had any
  double first_scan_seen_s_ = -1;
  uint64_t point_scans_ = 0;  // rounds complete at the last point
  double point_seen_s_ = -1;
  std::vector<RoundPoint> points_;
};

}  // namespace bench::health
