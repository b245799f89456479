// Serves the instruments of a Bus on one line: cuts requests out of the byte stream, hands
// them to the bus and sends the answers, after their delays. Time-outs in milliseconds.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Bus.h"
#include "StopSignal.h"
#include "Transport.h"

namespace sim {

// Receives one line of trace per frame: "<< " and the request bytes, ">> " and the reply
// bytes, "-- " and why a frame was ignored.
using TraceSink = std::function<void(const std::string& line)>;

struct LineOptions {
  // Silence on the line that ends a frame: bytes of a request that are followed by this much
  // silence before the request is complete are dropped, as an instrument's receiver would.
  int frame_gap_ms = 20;
  // How often an idle line looks for a stop request.
  int idle_poll_ms = 50;
  TraceSink trace;
  // Added to each trace line of this line ("client 2"), so that the lines of masters sharing
  // the bus can be told apart; empty for a line with one master.
  std::string name;
  // Held from a complete request to the end of its answer, delay included: masters that share
  // the bus take whole exchanges in turn, as through a multi-host serial converter. Null when
  // one master owns the line.
  std::mutex* exchange = nullptr;
};

struct LineStats {
  std::atomic<uint64_t> answered{0};  // replies sent or being sent (faulty ones included)
  std::atomic<uint64_t> ignored{0};   // frames dropped: bad checksum, short, not for us
};

// Serves until `stop` is requested (answers an empty text), or the link fails or its peer
// leaves (answers the transport's error).
std::string ServeLine(transport::Transport& line, Bus& bus, StopSignal& stop, const LineOptions& options,
                      LineStats& stats);

}  // namespace sim
