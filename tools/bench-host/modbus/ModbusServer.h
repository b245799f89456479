// The Modbus TCP server: the polled devices of one or more lines, each under its unit
// identifier, by the register map of RegisterMap.h. libmodbus frames the requests and sends the
// answers; each client has a thread of its own, up to a bound, so that a slow, flooding or
// broken client holds up nobody else, and a flood reaches the channel only as one snapshot per
// interval (ModbusRequests). Connections beyond the bound are closed at once.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ListenAddress.h"
#include "ModbusRequests.h"
#include "ModbusUnits.h"
#include "WriteCheck.h"

typedef struct _modbus modbus_t;

namespace bench {

constexpr int kModbusDefaultPort = 1502;

// Sends `answer` to `frame` through libmodbus on the context's socket: an exception, or a reply
// from a mapping that holds exactly the answered values. A close sends nothing. libmodbus's
// answer: the bytes sent, or -1.
int SendAnswer(modbus_t* context, const uint8_t* frame, size_t length, const ModbusAnswer& answer);

struct ModbusSettings {
  ListenAddress listen{"127.0.0.1", kModbusDefaultPort};
  bool allow_writes = false;
  // Who may write besides clients on this machine: IPv4 or IPv6 addresses of client hosts.
  std::vector<std::string> writers;
  std::vector<ModbusUnit> units;         // a map given whole; empty: line x 32 + slot
  std::vector<RegisterRange> registers;  // the driver's register list
  int max_connections = 32;
  // How much older than the poll's own age a served value may be: a snapshot is taken at most
  // this often, however many requests come.
  int snapshot_age_ms = 100;
  // Takes a line for each write, confirmed or not; may be empty.
  std::function<void(const std::string& line)> log;
};

// An IP address in one text for all its forms ("::0001" is "::1", "::ffff:10.0.0.5" is
// "10.0.0.5"), as clients are compared with the writers; empty when the text is no IP address.
std::string CanonicalAddress(const std::string& text);

class ModbusServer {
 public:
  ModbusServer(ModbusSettings settings, std::vector<ModbusLine> lines);
  ~ModbusServer();
  ModbusServer(const ModbusServer&) = delete;
  ModbusServer& operator=(const ModbusServer&) = delete;

  // Assigns the units and binds the address, then serves on threads of its own; a failure is
  // one line.
  kalvera::Result<void> Start();
  // Serves these lines from now on, with the units of `map` (empty: line x 32 + slot); a
  // request under way finishes with the lines it began with, and no connection is closed.
  // Fails with one line, the lines served unchanged, when the units cannot be assigned.
  kalvera::Result<void> SetLines(std::vector<ModbusLine> lines, std::vector<ModbusUnit> map);
  // The port it listens on (the one the system chose for port 0).
  int Port() const { return port_; }
  std::vector<ModbusUnit> Units() const;
  // Closes every connection (a write in progress finishes first) and stops listening.
  void Stop();

  struct Counts {
    uint64_t requests = 0;  // answered with a reply or an exception
    uint64_t exceptions = 0;
    uint64_t refused = 0;  // connections closed at once: over the bound
    uint64_t dropped = 0;  // connections closed on a frame that is not Modbus TCP
  };
  Counts Counted() const;

 private:
  struct Connection {
    int socket = -1;
    bool may_write = false;
    std::atomic<bool> done{false};
    std::thread thread;
  };

  void AcceptLoop();
  void Serve(Connection* connection);
  void Reap(bool all);
  bool MayWrite(const void* peer) const;

  std::shared_ptr<ModbusRequests> Requests() const;

  ModbusSettings settings_;
  std::vector<ModbusLine> lines_;  // as given before Start
  mutable std::mutex lines_lock_;  // guards the two that follow
  std::vector<ModbusUnit> units_;
  std::shared_ptr<ModbusRequests> requests_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;  // the connections and their sockets
  std::list<Connection> connections_;
  std::atomic<uint64_t> requests_count_{0}, exceptions_{0}, refused_{0}, dropped_{0};
};

}  // namespace bench
