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
  trace_ = config.trace;
  if (trace_) {
    options_.trace = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(trace_mutex_);
      trace_(line);
    };
  }
}

Simulator::~Simulator() { Stop(); }

Result<void> Simulator::CheckIdle() const {
  if (!config_error_.empty()) return Unexpected(config_error_);
  if (Running()) return Unexpected("the simulator is already running");
  return {};
}

Result<void> Simulator::Start(transport::Transport line) {
  if (Result<void> idle = CheckIdle(); !idle) return idle;
  if (!line.IsOpen()) return Unexpected("the line is not open");
  line_ = std::move(line);
  stop_.Reset();
  worker_ = std::thread([this] {
    std::string why = ServeLine(line_, bus_, stop_, options_, stats_);
    if (!why.empty()) Note("-- line closed: " + why);
  });
  return {};
}

Result<std::string> Simulator::StartPty() {
  if (Result<void> idle = CheckIdle(); !idle) return idle.Failure();
  Result<transport::PtyPair> pair = transport::OpenPtyPair();
  if (!pair) return pair.Failure();
  if (Result<void> started = Start(std::move(pair->master)); !started) return started.Failure();
  return pair->slave_path;
}

Result<void> Simulator::StartTcp(uint16_t port) {
  if (Result<void> idle = CheckIdle(); !idle) return idle;
  if (Result<void> listening = listener_.Listen(port); !listening) return listening;
  stop_.Reset();
  worker_ = std::thread([this] { ServeTcp(); });
  return {};
}

// Clients share the bus as masters do behind a multi-host serial converter: each is read on a
// thread of its own, and a complete request waits for the exchange before it to end, so no
// client's reply is cut into or answered to another. A master that restarts is answered at once
// beside a connection it left behind. Past kMaxTcpClients a client is let go at once, so that
// connections nobody closes cannot pile up threads.
void Simulator::ServeTcp() {
  std::list<Client> clients;
  int next_id = 1;
  while (!stop_.Requested()) {
    Reap(&clients);
    Result<std::optional<transport::Transport>> line = listener_.Accept(kAcceptPollMs);
    if (line && *line) {
      Admit(std::move(**line), next_id++, &clients);
    } else if (!line && stop_.WaitFor(kAcceptPollMs)) {
      break;  // a failing accept is retried at the poll rate, not in a busy loop
    }
  }
  for (Client& c : clients) c.thread.join();
}

void Simulator::Reap(std::list<Client>* clients) {
  clients->remove_if([](Client& c) {
    if (!*c.done) return false;
    c.thread.join();
    return true;
  });
}

void Simulator::Admit(transport::Transport line, int id, std::list<Client>* clients) {
  Reap(clients);  // a client that left just now frees its place for this one
  const std::string name = "client " + std::to_string(id);
  if (clients->size() >= static_cast<size_t>(kMaxTcpClients)) {
    Note("-- " + name + " let go: " + std::to_string(kMaxTcpClients) + " clients share the bus already");
    return;  // closed as `line` goes
  }
  Note("-- " + name + " connected (" + std::to_string(clients->size() + 1) + " connected)");
  auto done = std::make_shared<std::atomic<bool>>(false);
  LineOptions options = options_;
  options.name = name;
  options.exchange = &exchange_;
  ++clients_;
  clients->push_back({std::thread([this, name, done, options, client = std::move(line)]() mutable {
                        std::string why = ServeLine(client, bus_, stop_, options, stats_);
                        client.Close();
                        Note("-- " + name + " left" + (why.empty() ? std::string() : ": " + why));
                        *done = true;  // before the count drops, so that a place seen free is one
                        --clients_;
                      }),
                      done});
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
