// The settings a line-health run recommends, each with the rule and the figures that give it,
// and the round time they would give for the tag list at the line's speed. Times in
// milliseconds.
#pragma once
#include <string>
#include <vector>

#include "HealthRun.h"
#include "LineSpeed.h"
#include "ReplyPercentiles.h"
#include "Settings.h"

namespace bench::health {

// The time-out covers the slowest device's 99th percentile with half as much again: room for
// a reply a little slower than any seen, while a silent device still costs little.
constexpr double kTimeoutMargin = 1.5;
// Rounded up to whole tens of milliseconds, as people set it.
constexpr int kTimeoutStepMs = 10;
// Never below 50 ms: a loaded host or a USB adapter's latency can hold back a prompt reply by
// tens of milliseconds.
constexpr int kMinTimeoutMs = 50;
// Retries enough that at most one read in 10000 fails at the share of attempts that failed in
// the run, at least one (a clean run does not rule out the odd glitch), at most three: a line
// that needs more is to be repaired, not retried.
constexpr double kFailedReadsTarget = 1e-4;
constexpr int kMinReadRetry = 1;
constexpr int kMaxReadRetry = 3;
// A device that answers is taken for lost at most once in 10^9 transactions, with at least two
// failed transactions in a row (one is a glitch) and at most ten (a dead device is seen late).
constexpr double kFalseLossTarget = 1e-9;
constexpr int kMinLostAfter = 2;
constexpr int kMaxLostAfter = 10;

struct DeviceFigures {
  int slot = 0;
  int address = 0;
  ReplyPercentiles replies;
  int timeout_ms = 0;             // what this device alone would need; 0 when it never answered
  double requests_per_round = 0;  // measured: its transactions over the rounds
};

struct Recommendation {
  std::vector<DeviceFigures> devices;
  ReplyPercentiles line_replies;  // every device's replies together

  int timeout_ms = 0;
  std::string timeout_why;
  int read_retry = 0;
  std::string read_retry_why;
  int lost_after = 0;
  std::string lost_after_why;

  LineSpeed speed;
  double requests_per_round = 0;
  double round_ms = 0;  // a round at these settings while every device answers
  std::string round_why;
  double bound_ms = 0;  // a round's bytes alone on the wire
  double measured_round_ms = 0;
  double wire_use = 0;  // the share of the run in which the wire carried bytes (0..1)
  std::string wire_why;
};

Recommendation Recommend(const HealthRun& run, const Settings& settings, const LineSpeed& speed);

}  // namespace bench::health
