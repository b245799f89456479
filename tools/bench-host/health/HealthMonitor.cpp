/*
 * Turns snapshots of running totals into events by comparing each with the values kept from the
 * one before. Add hands each device to Follow, which tracks silences and link losses by slot, and
 * the scan count to FollowRounds, which times the rounds; Result builds a HealthRun from that
 * state without changing it.
 */
#include "HealthMonitor.h"

#include <algorithm>

#include "Findings.h"

namespace bench::health {

namespace {

uint64_t Heard(const DeviceState& d) { return d.good + d.late + d.checksumErrors + d.shortReplies; }

}  // namespace

void HealthMonitor::Follow(Track& t, const DeviceState& d, double at_s) {
  const uint64_t heard = Heard(d);
  if (heard > t.heard) {
    // Silence before a device's first reply is not a dropout, hence the check on answered. A reply
    // seen at 10.0 s and the next at 12.5 s give 2500 ms.
    if (t.answered && t.failed_in_row >= kSilenceTimeouts) {
      ++t.run.dropouts;
      t.run.longest_dropout_ms =
          std::max(t.run.longest_dropout_ms, static_cast<int>((at_s - t.last_heard_s) * 1000 + 0.5));
    }
    t.failed_in_row = 0;
    t.answered = true;
    t.last_heard_s = at_s;
  } else if (d.timeouts > t.timeouts) {
    t.failed_in_row += d.timeouts - t.timeouts;
  }
  if (t.up && !d.link) ++t.run.link_losses;
  t.up = d.link;
  t.heard = heard;
  t.timeouts = d.timeouts;
  t.run.state = d;
  t.run.silent_at_end = t.failed_in_row >= kSilenceTimeouts;
}

void HealthMonitor::FollowRounds(uint64_t scans, double at_s) {
  if (scans == scans_) return;
  scans_ = scans;
  scan_seen_s_ = at_s;
  // The first rounds seen only set the starting point, since when they began is unknown.
  if (first_scan_seen_s_ < 0) {
    first_scans_ = point_scans_ = scans;
    first_scan_seen_s_ = point_seen_s_ = at_s;
    return;
  }
  // A point once a stretch has passed since the last one, over the rounds completed meanwhile.
  if (at_s - point_seen_s_ < stretch_s_) return;
  const uint64_t rounds = scans - point_scans_;
  // Four rounds over 0.5 s give a point of 125 ms.
  points_.push_back({at_s, (at_s - point_seen_s_) * 1000 / static_cast<double>(rounds), rounds});
  point_scans_ = scans;
  point_seen_s_ = at_s;
}

void HealthMonitor::Add(const Snapshot& snapshot, double at_s) {
  for (const DeviceState& d : snapshot.devices) {
    Track& t = tracks_[d.slot];
    Follow(t, d, at_s);
  }
  FollowRounds(snapshot.scans, at_s);
  if (!snapshot.line_error.empty()) line_error_ = snapshot.line_error;
  last_at_s_ = at_s;
}

HealthRun HealthMonitor::Result() const {
  HealthRun run;
  run.seconds = last_at_s_;
  run.line_error = line_error_;
  run.round_times = points_;
  // A mean needs two different round counts; otherwise round_ms stays 0.
  if (first_scan_seen_s_ >= 0 && scans_ > first_scans_) {
    run.rounds = scans_;
    run.round_ms = (scan_seen_s_ - first_scan_seen_s_) * 1000 / static_cast<double>(scans_ - first_scans_);
  } else {
    run.rounds = scans_;
  }
  for (const auto& [slot, t] : tracks_) run.devices.push_back(t.run);
  return run;
}

}  // namespace bench::health
