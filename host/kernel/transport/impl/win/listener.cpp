// The loopback listener over Winsock; accepted clients are TCP transports.
#include <ws2tcpip.h>

#include "TcpListener.h"
#include "winerror.h"

namespace transport {

TcpListener::~TcpListener() { Close(); }

bool TcpListener::Listen(uint16_t port, std::string* error) {
  Close();
  if (!win::EnsureWinsock(error)) return false;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    *error = "cannot create a socket: " + win::ErrorText(::WSAGetLastError());
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  int len = sizeof address;
  u_long nonblocking = 1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 1) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &len) != 0 ||
      ::ioctlsocket(s, FIONBIO, &nonblocking) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + win::ErrorText(::WSAGetLastError());
    ::closesocket(s);
    return false;
  }
  handle_ = static_cast<Handle>(s);
  port_ = ntohs(address.sin_port);
  return true;
}

bool TcpListener::Accept(Transport* client, int timeout_ms, std::string* error) {
  error->clear();
  if (handle_ == kNoHandle) {
    *error = "not listening";
    return false;
  }
  SOCKET listener = static_cast<SOCKET>(handle_);
  if (win::WaitSocket(listener, false, timeout_ms) != 1) return false;
  SOCKET s = ::accept(listener, nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    int code = ::WSAGetLastError();
    if (code != WSAEWOULDBLOCK && code != WSAECONNRESET) *error = "accept failed: " + win::ErrorText(code);
    return false;
  }
  u_long nonblocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonblocking);
  BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  *client = Transport::Adopt(kTcpOps, static_cast<Handle>(s), "tcp client of 127.0.0.1:" + std::to_string(port_));
  return true;
}

void TcpListener::Close() {
  if (handle_ != kNoHandle) ::closesocket(static_cast<SOCKET>(handle_));
  handle_ = kNoHandle;
  port_ = 0;
}

}  // namespace transport
