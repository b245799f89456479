// Faults changed while the simulator runs: control lines, one per change, as they come on
// standard input. "ADDRESS=KIND" gives an instrument a fault as --fault does ("2=silent",
// "2=flap:2000:500", "2=none" clears it); "off" holds every fault back, "on" puts them in force
// again; "status" tells whether they are in force and each address's fault.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "Bus.h"
#include "Result.h"

namespace sim {

using kalvera::Result;
using kalvera::Unexpected;

// Applies one control line to `bus`: what changed, or the reason when the line is bad. Blank
// lines are answered with an empty text.
Result<std::string> ApplyControl(const std::string& line, Bus& bus);

// Lines read from an input stream on a thread of their own, collected until taken. The thread
// holds its own share of the inbox, so it may outlive the program's use of it while it waits
// for input that never comes.
class ControlInbox {
 public:
  // The longest control line in bytes; a longer one ends the reading of control lines.
  static constexpr int kMaxControlLine = 256;

  // Starts reading standard input.
  static std::shared_ptr<ControlInbox> ReadStandardInput();
  // The lines read since the last call.
  std::deque<std::string> Take();

 private:
  void Put(std::string line);
  std::mutex mutex_;
  std::deque<std::string> lines_;
};

}  // namespace sim
