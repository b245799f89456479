// The instrument simulator: controllers at chosen addresses on one line, served on a thread
// over a given transport, a pseudo-terminal it creates, or a loopback TCP port (several
// clients sharing the bus, one exchange at a time). Time-outs in milliseconds.
#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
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

using kalvera::Result;
using kalvera::Unexpected;

// How many TCP clients share the bus at most; one more is let go at once.
inline constexpr int kMaxTcpClients = 8;

struct SimConfig {
  std::vector<uint8_t> addresses{1};
  std::map<uint8_t, Fault> faults;  // each for one of `addresses`
  uint32_t seed = 1;
  int frame_gap_ms = 20;
  TraceSink trace;  // optional; called on the serving threads, one line at a time
};

class Simulator {
 public:
  explicit Simulator(const SimConfig& config);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Each Start fails when the configuration is bad (a fault for an address not simulated), the
  // simulator already runs, or the endpoint cannot be set up.
  // Serves `line` (any open transport, e.g. a pseudo-terminal master) until Stop.
  Result<void> Start(transport::Transport line);
  // Creates a pseudo-terminal pair and serves its master; answers the slave's path, where to
  // connect.
  Result<std::string> StartPty();
  // Listens on 127.0.0.1:port (0: a free port, see TcpPort) and serves up to kMaxTcpClients
  // clients at once on the one bus: each request waits until the exchange before it, from
  // request to reply, is over, and the reply goes to the client that asked.
  Result<void> StartTcp(uint16_t port);
  uint16_t TcpPort() const { return listener_.Port(); }

  // Stops serving and closes the endpoint; waits for a delayed reply to be abandoned.
  void Stop();
  bool Running() const { return worker_.joinable(); }

  Bus& Instruments() { return bus_; }
  uint64_t Answered() const { return stats_.answered; }
  uint64_t Ignored() const { return stats_.ignored; }
  // TCP clients served now.
  int Clients() const { return clients_; }

 private:
  struct Client {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  Result<void> CheckIdle() const;
  void ServeTcp();
  static void Reap(std::list<Client>* clients);
  void Admit(transport::Transport line, int id, std::list<Client>* clients);
  void Note(const std::string& line) const;

  Bus bus_;
  std::string config_error_;
  TraceSink trace_;
  mutable std::mutex trace_mutex_;  // trace lines of several threads, one at a time
  std::mutex exchange_;             // the bus, between TCP clients
  std::atomic<int> clients_{0};
  LineOptions options_;
  LineStats stats_;
  StopSignal stop_;
  transport::Transport line_;
  transport::TcpListener listener_;
  std::thread worker_;
};

}  // namespace sim
