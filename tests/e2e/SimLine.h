// The simulated instruments the end-to-end tests poll: controllers at addresses 1 and 2 on one
// line, whose faults a case changes while the channel runs; and controllers at the same
// addresses behind a loopback TCP port, whose link a case takes down and brings back. Natively the simulator runs in
// the test process on a pseudo-terminal; under Wine it is the native helper kalvera-e2e-sim, whose pseudo-terminal Wine
// sees as a COM port and which takes its orders over loopback TCP.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class SimLine {
 public:
  virtual ~SimLine() = default;
  // The transport text a channel opens to reach the instruments.
  virtual std::string Transport() const = 0;
  // A fault text as kalvera-sim takes it ("silent", "badsum", "late:100"), or "none".
  virtual bool SetFault(uint8_t address, const std::string& fault, std::string* error) = 0;
  // The value of parameter `code` of the instrument at `address`.
  virtual std::optional<int> Parameter(uint8_t address, int code) = 0;
  // The controllers behind the TCP port (NoisyLine.h): their transport text; their faults,
  // the line's as well as the instruments' ("noise-after", "stale-write", "silent", ...);
  // their parameters.
  virtual std::string TcpTransport() const = 0;
  virtual bool SetTcpFault(uint8_t address, const std::string& fault, std::string* error) = 0;
  virtual std::optional<int> TcpParameter(uint8_t address, int code) = 0;
  virtual bool SetTcpParameter(uint8_t address, int code, int value, std::string* error) = 0;
  // Down: the connection is closed and the port refuses new ones; up: it listens again.
  virtual bool SetTcpUp(bool up, std::string* error) = 0;
};

// The line of this build, the instruments on it as they started and every fault cleared; null
// with the reason in `error`.
std::unique_ptr<SimLine> OpenSimLine(std::string* error);
