// TCP client connections (serial-to-Ethernet converters) over Winsock.
#include <ws2tcpip.h>

#include "TransportOps.h"
#include "winerror.h"

namespace transport {

namespace {

// How long a connection attempt may take.
constexpr int kConnectTimeoutMs = 3000;

SOCKET Of(Handle handle) { return static_cast<SOCKET>(handle); }

std::string SocketError(const char* what) { return std::string(what) + ": " + win::ErrorText(::WSAGetLastError()); }

bool ConnectWithin(SOCKET s, const addrinfo* address, std::string* error) {
  u_long nonblocking = 1;
  if (::ioctlsocket(s, FIONBIO, &nonblocking) != 0) {
    *error = SocketError("cannot make the socket non-blocking");
    return false;
  }
  if (::connect(s, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0) return true;
  if (::WSAGetLastError() != WSAEWOULDBLOCK) {
    *error = SocketError("cannot connect");
    return false;
  }
  int ready = win::WaitSocket(s, true, kConnectTimeoutMs);
  if (ready == 1) return true;
  int code = 0;
  int len = sizeof code;
  ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &len);
  *error = ready == 0 ? "cannot connect: timed out" : "cannot connect: " + win::ErrorText(static_cast<DWORD>(code));
  return false;
}

bool TcpOpen(const Settings& settings, Handle* handle, std::string* error) {
  if (!win::EnsureWinsock(error)) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(settings.host.c_str(), std::to_string(settings.port).c_str(), &hints, &found) != 0 || !found) {
    *error = SocketError(("cannot resolve " + settings.host).c_str());
    return false;
  }
  SOCKET s = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  bool ok = s != INVALID_SOCKET && ConnectWithin(s, found, error);
  if (s == INVALID_SOCKET) *error = SocketError("cannot create a socket");
  ::freeaddrinfo(found);
  if (!ok) {
    if (s != INVALID_SOCKET) ::closesocket(s);
    return false;
  }
  BOOL one = TRUE;  // requests are small and must leave at once
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  *handle = static_cast<Handle>(s);
  return true;
}

void TcpClose(Handle handle) { ::closesocket(Of(handle)); }

bool TcpWrite(Handle handle, const uint8_t* data, size_t size, std::string* error) {
  size_t done = 0;
  while (done < size) {
    int n = ::send(Of(handle), reinterpret_cast<const char*>(data + done), static_cast<int>(size - done), 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (::WSAGetLastError() != WSAEWOULDBLOCK) {
      *error = SocketError("write failed");
      return false;
    }
    if (win::WaitSocket(Of(handle), true, win::kWriteTimeoutMs) != 1) {
      *error = "write timed out";
      return false;
    }
  }
  return true;
}

long TcpReadSome(Handle handle, uint8_t* buffer, size_t size, int timeout_ms, std::string* error) {
  int ready = win::WaitSocket(Of(handle), false, timeout_ms < 0 ? 0 : timeout_ms);
  if (ready == 0) return 0;
  int n = ready < 0 ? SOCKET_ERROR : ::recv(Of(handle), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
  if (n > 0) return n;
  if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  *error = n == 0 ? "connection closed by peer" : SocketError("read failed");
  return -1;
}

// Bounded, so that a line that never falls silent cannot hold the caller: 64 KiB at most.
bool TcpFlushInput(Handle handle, std::string* error) {
  uint8_t scrap[256];
  for (int i = 0; i < 256; ++i) {
    long n = TcpReadSome(handle, scrap, sizeof scrap, 0, error);
    if (n < 0) return false;
    if (n == 0) break;
  }
  return true;
}

}  // namespace

const Ops kTcpOps = {"tcp", TcpOpen, TcpClose, TcpWrite, TcpReadSome, TcpFlushInput};

}  // namespace transport
