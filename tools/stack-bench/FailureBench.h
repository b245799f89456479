// What a failure costs on a paced line: a silent instrument beside healthy ones (the cost of
// one failed attempt, from the kernel's frame trace, and the healthy ones' updates per second
// beside the lost one against the same alone), and an instrument that answers late by a chosen
// delay beside healthy ones (parameter values checked against the simulator's own).
#pragma once
#include <string>
#include <vector>

namespace bench {

struct FailureOptions {
  std::vector<std::string> transports;
  std::vector<int> bauds;
  std::vector<int> late_ms;  // the delays of the late instrument
  double seconds = 3;        // each measurement
};

// Prints both scenarios at each transport and baud rate; false when a measurement failed.
bool PrintFailures(const FailureOptions& options);

}  // namespace bench
