// Simulated instruments behind a line with a real line's timing: the in-process simulator,
// reached through kalvera-wire's relay, which passes every byte at the line's speed both ways.
// The kernel's link text names the speed (a serial port's, or a converter's behind TCP).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "OwnSimulator.h"
#include "Relay.h"
#include "Settings.h"

namespace bench {

struct PacedLine {
  OwnSimulator own;
  std::unique_ptr<wire::Relay> relay;
  std::string transport;  // what the kernel opens
};

// Starts controllers at the devices' addresses behind a paced line of `baud`, over a
// pseudo-terminal (`tcp` false) or loopback TCP. Fails with the reason.
kalvera::Result<void> OpenPacedLine(const std::vector<DeviceSetting>& devices, int baud, bool tcp, PacedLine* line);

}  // namespace bench
