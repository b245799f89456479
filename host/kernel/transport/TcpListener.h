// A listening TCP socket on the loopback interface (127.0.0.1), for the simulator's TCP
// endpoint and for tests. Time-outs in milliseconds.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "Transport.h"

namespace transport {

class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on 127.0.0.1:port; port 0 takes a free port, which Port() then tells.
  Result<void> Listen(uint16_t port);
  uint16_t Port() const { return port_; }
  // Waits up to timeout_ms for one client: the client's open link, or none on time-out.
  Result<std::optional<Transport>> Accept(int timeout_ms);
  void Close();

 private:
  Handle handle_ = kNoHandle;
  uint16_t port_ = 0;
};

}  // namespace transport
