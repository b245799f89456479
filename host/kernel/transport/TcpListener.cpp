// The loopback listener on every platform: one listening socket at a time, each client it
// accepts a TCP transport named for the listener's port. The sockets are the backend's
// (ListenerSocket.h).
#include "TcpListener.h"

#include "ListenerSocket.h"

namespace transport {

TcpListener::~TcpListener() { Close(); }

Result<void> TcpListener::Listen(uint16_t port) {
  Close();
  Result<listener_socket::Bound> bound = listener_socket::Open(port);
  if (!bound) return bound.Failure();
  handle_ = bound->handle;
  port_ = bound->port;
  return {};
}

Result<std::optional<Transport>> TcpListener::Accept(int timeout_ms) {
  if (handle_ == kNoHandle) return Unexpected("not listening");
  Result<std::optional<Handle>> taken = listener_socket::Take(handle_, timeout_ms);
  if (!taken) return taken.Failure();
  if (!*taken) return std::optional<Transport>();
  return std::optional<Transport>(
      Transport::Adopt(kTcpOps, **taken, "tcp client of 127.0.0.1:" + std::to_string(port_)));
}

void TcpListener::Close() {
  if (handle_ != kNoHandle) listener_socket::Close(handle_);
  handle_ = kNoHandle;
  port_ = 0;
}

}  // namespace transport
