// The loopback listener over Winsock; accepted clients are TCP transports.
#include <ws2tcpip.h>

#include "TcpListener.h"
#include "winerror.h"

namespace transport {

TcpListener::~TcpListener() { Close(); }

Result<void> TcpListener::Listen(uint16_t port) {
  Close();
  if (Result<void> started = win::EnsureWinsock(); !started) return started;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return Unexpected("cannot create a socket: " + win::ErrorText(::WSAGetLastError()));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  int len = sizeof address;
  u_long nonblocking = 1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 1) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &len) != 0 ||
      ::ioctlsocket(s, FIONBIO, &nonblocking) != 0) {
    Unexpected failure("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                       win::ErrorText(::WSAGetLastError()));
    ::closesocket(s);
    return failure;
  }
  handle_ = static_cast<Handle>(s);
  port_ = ntohs(address.sin_port);
  return {};
}

Result<std::optional<Transport>> TcpListener::Accept(int timeout_ms) {
  if (handle_ == kNoHandle) return Unexpected("not listening");
  SOCKET listener = static_cast<SOCKET>(handle_);
  if (win::WaitSocket(listener, false, timeout_ms) != 1) return std::optional<Transport>();
  SOCKET s = ::accept(listener, nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    int code = ::WSAGetLastError();
    if (code != WSAEWOULDBLOCK && code != WSAECONNRESET) return Unexpected("accept failed: " + win::ErrorText(code));
    return std::optional<Transport>();
  }
  u_long nonblocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonblocking);
  BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return std::optional<Transport>(
      Transport::Adopt(kTcpOps, static_cast<Handle>(s), "tcp client of 127.0.0.1:" + std::to_string(port_)));
}

void TcpListener::Close() {
  if (handle_ != kNoHandle) ::closesocket(static_cast<SOCKET>(handle_));
  handle_ = kNoHandle;
  port_ = 0;
}

}  // namespace transport
