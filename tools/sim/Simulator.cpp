#include "Simulator.h"

#include "Pty.h"

namespace sim {

namespace {

// How often the TCP endpoint looks for a stop request while it waits for a client.
constexpr int kAcceptPollMs = 50;

}  // namespace

Simulator::Simulator(const SimConfig& config) : bus_(config.addresses, config.seed) {
  for (const auto& [address, fault] : config.faults) {
    if (!bus_.SetFault(address, fault) && config_error_.empty())
      config_error_ = "fault for address " + std::to_string(address) + ", which is not simulated";
  }
  options_.frame_gap_ms = config.frame_gap_ms;
  options_.trace = config.trace;
}

Simulator::~Simulator() { Stop(); }

bool Simulator::CheckIdle(std::string* error) const {
  if (!config_error_.empty()) *error = config_error_;
  else if (Running()) *error = "the simulator is already running";
  else return true;
  return false;
}

bool Simulator::Start(transport::Transport line, std::string* error) {
  if (!CheckIdle(error)) return false;
  if (!line.IsOpen()) {
    *error = "the line is not open";
    return false;
  }
  line_ = std::move(line);
  stop_.Reset();
  worker_ = std::thread([this] {
    std::string why = ServeLine(line_, bus_, stop_, options_, stats_);
    if (!why.empty()) Note("-- line closed: " + why);
  });
  return true;
}

bool Simulator::StartPty(std::string* slave_path, std::string* error) {
  if (!CheckIdle(error)) return false;
  transport::Transport master;
  return transport::OpenPtyPair(&master, slave_path, error) && Start(std::move(master), error);
}

bool Simulator::StartTcp(uint16_t port, std::string* error) {
  if (!CheckIdle(error) || !listener_.Listen(port, error)) return false;
  stop_.Reset();
  worker_ = std::thread([this] { ServeTcp(); });
  return true;
}

// One client at a time, as a serial-to-Ethernet converter serves its port; a client that
// connects while another is served takes the line over, so that a master that restarts (or a
// second tool) is answered at once instead of waiting behind a connection nobody uses.
void Simulator::ServeTcp() {
  transport::Transport waiting;
  LineOptions options = options_;
  options.yield = [this, &waiting] {
    std::string ignored;
    return listener_.Accept(&waiting, 0, &ignored);
  };
  while (!stop_.Requested()) {
    transport::Transport client;
    std::string error;
    if (waiting.IsOpen() || listener_.Accept(&waiting, kAcceptPollMs, &error)) {
      client = std::move(waiting);
      waiting = transport::Transport();
      Note("-- client connected");
      std::string why = ServeLine(client, bus_, stop_, options, stats_);  // until it leaves or another comes
      Note(waiting.IsOpen() ? "-- client replaced by a newer one"
                            : "-- client left" + (why.empty() ? std::string() : ": " + why));
    } else if (!error.empty() && stop_.WaitFor(kAcceptPollMs)) {
      break;  // a failing accept is retried at the poll rate, not in a busy loop
    }
  }
}

void Simulator::Note(const std::string& line) const {
  if (options_.trace) options_.trace(line);
}

void Simulator::Stop() {
  stop_.Request();
  if (worker_.joinable()) worker_.join();
  line_.Close();
  listener_.Close();
}

}  // namespace sim
