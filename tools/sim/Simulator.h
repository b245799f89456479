// The instrument simulator: controllers at chosen addresses on one line, served on a thread
// over a given transport, a pseudo-terminal it creates, or a loopback TCP port (one client at
// a time). Time-outs in milliseconds.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Bus.h"
#include "Fault.h"
#include "LineServer.h"
#include "StopSignal.h"
#include "TcpListener.h"
#include "Transport.h"

namespace sim {

struct SimConfig {
  std::vector<uint8_t> addresses{1};
  std::map<uint8_t, Fault> faults;  // each for one of `addresses`
  uint32_t seed = 1;
  int frame_gap_ms = 20;
  TraceSink trace;  // optional; called on the serving thread
};

class Simulator {
 public:
  explicit Simulator(const SimConfig& config);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Each Start answers false with the reason when the configuration is bad (a fault for an
  // address not simulated), the simulator already runs, or the endpoint cannot be set up.
  // Serves `line` (any open transport, e.g. a pseudo-terminal master) until Stop.
  bool Start(transport::Transport line, std::string* error);
  // Creates a pseudo-terminal pair and serves its master; `slave_path` tells where to connect.
  bool StartPty(std::string* slave_path, std::string* error);
  // Listens on 127.0.0.1:port (0: a free port, see TcpPort) and serves each client in turn.
  bool StartTcp(uint16_t port, std::string* error);
  uint16_t TcpPort() const { return listener_.Port(); }

  // Stops serving and closes the endpoint; waits for a delayed reply to be abandoned.
  void Stop();
  bool Running() const { return worker_.joinable(); }

  Bus& Instruments() { return bus_; }
  uint64_t Answered() const { return stats_.answered; }
  uint64_t Ignored() const { return stats_.ignored; }

 private:
  bool CheckIdle(std::string* error) const;
  void ServeTcp();
  void Note(const std::string& line) const;

  Bus bus_;
  std::string config_error_;
  LineOptions options_;
  LineStats stats_;
  StopSignal stop_;
  transport::Transport line_;
  transport::TcpListener listener_;
  std::thread worker_;
};

}  // namespace sim
