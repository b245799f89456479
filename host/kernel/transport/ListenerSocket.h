// The sockets of the loopback listener, one backend per platform (impl/posix/listener.cpp,
// impl/win/listener.cpp); TcpListener keeps what is the same on every platform. Time-outs in
// milliseconds.
#pragma once
#include <cstdint>
#include <string>

#include "TransportOps.h"

namespace transport::listener_socket {

// Opens a non-blocking socket listening on 127.0.0.1:port (0: a free port) and tells the port it
// got; false with the reason.
bool Open(uint16_t port, Handle* handle, uint16_t* bound, std::string* error);
// Waits up to timeout_ms for a client of `listener` and takes it, non-blocking and without send
// delay. False with an empty `error` when none came (or it went before it was taken), false
// with the reason otherwise.
bool Take(Handle listener, int timeout_ms, Handle* client, std::string* error);
void Close(Handle handle);

}  // namespace transport::listener_socket
