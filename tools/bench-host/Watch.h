// Watching a running channel until Ctrl-C or the end of the run: a time series (one row per
// round) when a format is asked for, else the live table on a terminal and plain lines on a
// pipe.
#pragma once
#include <csignal>
#include <string>

#include "ChannelSession.h"
#include "OutputFile.h"

namespace bench {

struct WatchOptions {
  std::string transport;      // shown in the table's heading
  bool simulated = false;     // the bench host's own simulated instruments: the heading says so
  double duration_s = 0;      // 0: until interrupted
  std::string format;         // "csv" or "jsonl" for a time series; empty for the table or lines
  OutputFile* out = nullptr;  // where a time series goes
};

// Answers the exit code: 0, or 1 after one error line when the channel cannot be read or the
// output cannot be written.
int Watch(const ChannelSession& channel, const WatchOptions& options, const volatile std::sig_atomic_t* interrupted);

}  // namespace bench
