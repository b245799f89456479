// What a line-health run tells a technician, in plain words with the figures behind each: the
// faults a bus of these controllers shows, each traced to what usually causes it. Every
// threshold is named here with the reason for its value.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "HealthRun.h"

namespace bench::health {

// Fewer requests than this to a device say nothing either way: the run was too short for it.
constexpr uint64_t kMinRequests = 3;
// Time-outs in a row, with nothing heard between them, that make a silence: one time-out is
// the odd lost reply that a retry covers, two in a row mean the device was not there.
constexpr uint64_t kSilenceTimeouts = 2;
// Corrupt or short frames, or replies with stray bytes, are a fault from this share of the
// requests on: a sound RS-485 line loses far fewer than one frame in a thousand (its bit error
// rate is well below one in a million, and a transaction is 180 bits).
constexpr double kFaultShare = 0.001;
// ... and from this many: one bad frame in a short run is a glitch, two are a pattern.
constexpr uint64_t kMinFaultEvents = 2;
// The time-out is too short once a reply came late (it was thrown away and asked for again), or
// once more than this share of the replies took longer than it: a time-out should cover 99
// replies in 100, so that the kernel's widening is for the exception.
constexpr double kSlowShare = 0.01;

enum class FindingKind {
  Silent,        // never answered
  Late,          // replies after the time-out: the time-out is too short
  Corrupt,       // checksum errors or short replies: wiring, termination, baud rate, another master
  Stray,         // bytes outside reply frames: noise, grounding
  ComesAndGoes,  // answers, falls silent, answers again: power, connector
  LineFailed,    // the line itself failed: the adapter, its cable or driver
};

// "late", "corrupt", ...: the kind as the HTML report marks it.
const char* KindName(FindingKind kind);

struct Finding {
  FindingKind kind;
  int slot = -1;        // the device it is about; -1: the line
  std::string what;     // one sentence: what was seen
  std::string figures;  // the counts and times behind it
  std::string causes;   // what usually causes it, and what to look at
};

// The findings of a run, device by device in slot order, then the line's. `timeout_ms` is the
// configured time-out.
std::vector<Finding> FindingsOf(const HealthRun& run, int timeout_ms);

}  // namespace bench::health
