// The sockets of the loopback listener, one backend per platform (impl/posix/listener.cpp,
// impl/win/listener.cpp); TcpListener keeps what is the same on every platform. Time-outs in
// milliseconds.
#pragma once
#include <cstdint>
#include <optional>

#include "TransportOps.h"

namespace transport::listener_socket {

// A listening socket and the port it got.
struct Bound {
  Handle handle = kNoHandle;
  uint16_t port = 0;
};

// Opens a non-blocking socket listening on 127.0.0.1:port (0: a free port).
Result<Bound> Open(uint16_t port);
// Waits up to timeout_ms for a client of `listener` and takes it, non-blocking and without send
// delay; none when no client came (or it went before it was taken).
Result<std::optional<Handle>> Take(Handle listener, int timeout_ms);
void Close(Handle handle);

}  // namespace transport::listener_socket
