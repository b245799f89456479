// Faults the simulator can give one instrument, to exercise a master's error handling.
#pragma once
#include <cstddef>

namespace sim {

enum class FaultKind {
  None,
  Silent,       // never answers
  BadChecksum,  // answers with the checksum off by one
  Truncate,     // sends only the first kTruncatedReplySize bytes of its reply
  Slow,         // answers after delay_ms
  Late,         // answers kLateMarginMs after a master's time-out of delay_ms
  Flap,         // answers for up_ms, then is silent for down_ms, over and over
  Noise,        // a stray byte before, inside or after a reply, on a share `rate` of replies
};

// A truncated reply carries PV, SVR, MV and ALARM, and neither PARM nor the checksum.
constexpr size_t kTruncatedReplySize = 6;
// How long after the master's time-out a late reply arrives, in milliseconds.
constexpr int kLateMarginMs = 100;

struct Fault {
  FaultKind kind = FaultKind::None;
  int delay_ms = 0;  // Slow: the delay; Late: the master's time-out that it overshoots
  int up_ms = 0;     // Flap: how long it answers in each cycle
  int down_ms = 0;   // Flap: how long it is silent in each cycle
  double rate = 0;   // Noise: the share of replies with a stray byte, 0..1
};

// How long the instrument waits before its reply, in milliseconds.
inline int ReplyDelayMs(const Fault& fault) {
  if (fault.kind == FaultKind::Slow) return fault.delay_ms;
  if (fault.kind == FaultKind::Late) return fault.delay_ms + kLateMarginMs;
  return 0;
}

}  // namespace sim
