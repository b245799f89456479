// The bench host's own instruments: the in-process simulator with one controller per device
// address, on a pseudo-terminal where the platform has them, else on a loopback TCP port.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Settings.h"
#include "Simulator.h"

namespace bench {

struct OwnSimulator {
  std::unique_ptr<sim::Simulator> simulator;
  std::string transport;  // the link text through which the kernel reaches it
};

// Starts controllers at the devices' addresses; `tcp_only` skips the pseudo-terminal.
// Fails with the reason.
kalvera::Result<void> StartOwnSimulator(const std::vector<DeviceSetting>& devices, bool tcp_only, OwnSimulator* own);

// The line on standard error that says the instruments are the bench host's own:
// "kalvera-bench: `doing` simulated instruments at addresses 1, 2, 3 (no --port, ...)".
void SaySimulated(const char* doing, const std::vector<DeviceSetting>& devices);

}  // namespace bench
