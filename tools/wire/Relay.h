// A serial line between two transports: bytes from either side reach the other no faster than
// a line of the given baud rate carries them (see Pacer). One thread serves both sides, so
// each transport is used from one thread only. The side that was written to last is the one
// listened to most closely, since on a master-slave bus it is the one that speaks next.
// Time-outs in milliseconds.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "TcpListener.h"
#include "Transport.h"

namespace wire {

using kalvera::Result;
using kalvera::Unexpected;

struct LineSpeed {
  int baud = 9600;
  int bits_per_byte = 10;  // start, 8 data, stop
};

class Relay {
 public:
  explicit Relay(LineSpeed speed) : speed_(speed) {}
  ~Relay() { Stop(); }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Relays between two open transports until Stop or until either side fails or leaves.
  Result<void> Start(transport::Transport near, transport::Transport far);
  // A new pseudo-terminal as the near side (posix only); answers its slave path, where to connect.
  Result<std::string> StartPty(transport::Transport far);
  // Listens on 127.0.0.1:port (0: a free port, see TcpPort) and relays each client in turn to
  // a new connection of `far_text` (a transport text).
  Result<void> StartTcp(uint16_t port, const std::string& far_text);
  uint16_t TcpPort() const { return listener_.Port(); }

  void Stop();
  // Bytes handed from the near side to the far side, and back.
  uint64_t BytesOut() const { return bytes_out_; }
  uint64_t BytesBack() const { return bytes_back_; }
  // Why relaying ended; empty while it runs or after Stop.
  std::string Error() const;

 private:
  // Relays until stop or failure; answers why it ended (empty on stop).
  std::string Serve(transport::Transport& near, transport::Transport& far);
  void ServeTcp(std::string far_text);
  void SetError(const std::string& why);

  const LineSpeed speed_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytes_out_{0};
  std::atomic<uint64_t> bytes_back_{0};
  mutable std::mutex mutex_;
  std::string error_;
  transport::Transport near_;
  transport::Transport far_;
  transport::TcpListener listener_;
  std::thread worker_;
};

}  // namespace wire
