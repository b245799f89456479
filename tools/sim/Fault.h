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
};

// A truncated reply carries PV, SVR, MV and ALARM, and neither PARM nor the checksum.
constexpr size_t kTruncatedReplySize = 6;
// How long after the master's time-out a late reply arrives, in milliseconds.
constexpr int kLateMarginMs = 100;

struct Fault {
  FaultKind kind = FaultKind::None;
  int delay_ms = 0;  // Slow: the delay; Late: the master's time-out that it overshoots
};

// How long the instrument waits before its reply, in milliseconds.
inline int ReplyDelayMs(const Fault& fault) {
  if (fault.kind == FaultKind::Slow) return fault.delay_ms;
  if (fault.kind == FaultKind::Late) return fault.delay_ms + kLateMarginMs;
  return 0;
}

}  // namespace sim
