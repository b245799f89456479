// Watching a running channel until Ctrl-C or the end of the run: a time series (one row per
// round) when a format is asked for, else the live table on a terminal and plain lines on a
// pipe.
#pragma once
#include <csignal>
#include <cstdio>
#include <string>

#include "ChannelSession.h"

namespace bench {

struct WatchOptions {
  std::string transport;  // shown in the table's heading
  double duration_s = 0;  // 0: until interrupted
  std::string format;     // "csv" or "jsonl" for a time series; empty for the table or lines
  FILE* out = stdout;     // where a time series goes
};

// Answers the exit code: 0, or 1 after one error line when the channel cannot be read.
int Watch(const ChannelSession& channel, const WatchOptions& options, const volatile std::sig_atomic_t* interrupted);

}  // namespace bench
