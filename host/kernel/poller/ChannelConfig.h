// What a host says about one polling channel: where the instruments are, the tags it wants,
// and how the channel treats a device that stops answering. Time-outs in milliseconds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Result.h"

namespace poller {

using kalvera::Result;
using kalvera::Unexpected;

struct ChannelConfig {
  std::string transport;                     // a transport link text: serial:..., COMn:..., tcp:...
  std::vector<std::string> tags;             // tag addresses, UTF-8, in the host's order
  std::vector<int32_t> tagEveryMs;           // per tag, its scan period; 0 (and a tag past the end): every round
  int32_t lostAfter = 3;                     // consecutive failed transactions that make a device lost
  int32_t probeMs = 1000;                    // a lost device's first probe comes this long after it was lost
  int32_t probeMaxMs = 60000;                // each next one twice as long after the last, up to this
  bool trace = false;                        // write the frame trace to the log file
  std::string traceDir;                      // directory of the log file; empty: the current directory
  int64_t traceMaxBytes = 10 * 1024 * 1024;  // a log file's largest size before it rotates
  std::string traceNote;                     // what the host adds to the run's first trace line
  int32_t scanMs = 100;                      // minimum time of one round over all commands
};

// Reads a channel definition from its JSON text; a bad text fails with what is wrong. Unknown
// members are refused, so that a misspelt option is not ignored.
Result<ChannelConfig> ParseChannelConfig(const std::string& json);

}  // namespace poller
