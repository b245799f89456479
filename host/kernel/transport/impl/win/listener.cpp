// The loopback listener's sockets over Winsock.
#include <ws2tcpip.h>

#include "ListenerSocket.h"
#include "winerror.h"

namespace transport::listener_socket {

// Winsock has to be started before the first socket call. Port 0 lets the system pick a free port,
// which getsockname() then reports.
Result<Bound> Open(uint16_t port) {
  if (Result<void> started = win::EnsureWinsock(); !started) return started.Failure();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return Unexpected("cannot create a socket: " + win::ErrorText(::WSAGetLastError()));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  int len = sizeof address;
  u_long nonblocking = 1;
  // The first step that fails ends the chain, and its code is the one in the message.
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 1) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &len) != 0 ||
      ::ioctlsocket(s, FIONBIO, &nonblocking) != 0) {
    // The text is built before closesocket(), which may replace the last error.
    Unexpected failure("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                       win::ErrorText(::WSAGetLastError()));
    ::closesocket(s);
    return failure;
  }
  return Bound{static_cast<Handle>(s), ntohs(address.sin_port)};
}

// Answers a connection, an empty optional when there is none to take, or a failure of accept().
Result<std::optional<Handle>> Take(Handle listener, int timeout_ms) {
  SOCKET listening = static_cast<SOCKET>(listener);
  // Any answer but ready counts as nobody yet.
  if (win::WaitSocket(listening, false, timeout_ms) != 1) return std::optional<Handle>();
  SOCKET s = ::accept(listening, nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    int code = ::WSAGetLastError();
    // The client may have withdrawn between the wait and accept(); the listener itself can go on.
    if (code != WSAEWOULDBLOCK && code != WSAECONNRESET) return Unexpected("accept failed: " + win::ErrorText(code));
    return std::optional<Handle>();
  }
  // The mode is set on the new socket itself.
  u_long nonblocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonblocking);
  // Small writes then leave without waiting to be joined with later ones.
  BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return std::optional<Handle>(static_cast<Handle>(s));
}

void Close(Handle handle) { ::closesocket(static_cast<SOCKET>(handle)); }

}  // namespace transport::listener_socket
