// The loopback listener on every platform: one listening socket at a time, each client it
// accepts a TCP transport named for the listener's port. The sockets are the backend's
// (ListenerSocket.h).
#include "TcpListener.h"

#include "ListenerSocket.h"

namespace transport {

TcpListener::~TcpListener() { Close(); }

bool TcpListener::Listen(uint16_t port, std::string* error) {
  Close();
  Handle handle = kNoHandle;
  uint16_t bound = 0;
  if (!listener_socket::Open(port, &handle, &bound, error)) return false;
  handle_ = handle;
  port_ = bound;
  return true;
}

bool TcpListener::Accept(Transport* client, int timeout_ms, std::string* error) {
  error->clear();
  if (handle_ == kNoHandle) {
    *error = "not listening";
    return false;
  }
  Handle accepted = kNoHandle;
  if (!listener_socket::Take(handle_, timeout_ms, &accepted, error)) return false;
  *client = Transport::Adopt(kTcpOps, accepted, "tcp client of 127.0.0.1:" + std::to_string(port_));
  return true;
}

void TcpListener::Close() {
  if (handle_ != kNoHandle) listener_socket::Close(handle_);
  handle_ = kNoHandle;
  port_ = 0;
}

}  // namespace transport
