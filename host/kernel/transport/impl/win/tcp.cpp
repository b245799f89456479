// TCP client connections (serial-to-Ethernet converters) over Winsock.
#include <ws2tcpip.h>

#include "TransportOps.h"
#include "winerror.h"

namespace transport {

namespace {

// How long a connection attempt may take.
constexpr int kConnectTimeoutMs = 3000;

SOCKET Of(Handle handle) { return static_cast<SOCKET>(handle); }

// Reads the last Winsock error itself, so it must be called before another socket call can replace
// it.
std::string SocketError(const char* what) { return std::string(what) + ": " + win::ErrorText(::WSAGetLastError()); }

// Starts the connection without blocking and waits for its end. The socket stays non-blocking
// afterwards, which TcpWrite and TcpReadSome count on when they check for WSAEWOULDBLOCK.
Result<void> ConnectWithin(SOCKET s, const addrinfo* address) {
  u_long nonblocking = 1;
  if (::ioctlsocket(s, FIONBIO, &nonblocking) != 0)
    return Unexpected(SocketError("cannot make the socket non-blocking"));
  if (::connect(s, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0) return {};
  // WSAEWOULDBLOCK is the normal answer: the attempt goes on in the background.
  if (::WSAGetLastError() != WSAEWOULDBLOCK) return Unexpected(SocketError("cannot connect"));
  int ready = win::WaitSocket(s, true, kConnectTimeoutMs);
  // A refused connection shows in select()'s exception set, which WaitSocket answers as -1, so 1
  // means connected.
  if (ready == 1) return {};
  // After a failed attempt the reason lies in the socket's SO_ERROR, not in the last error.
  int code = 0;
  int len = sizeof code;
  ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &len);
  return Unexpected(ready == 0 ? "cannot connect: timed out"
                               : "cannot connect: " + win::ErrorText(static_cast<DWORD>(code)));
}

Result<Handle> TcpOpen(const Settings& settings) {
  if (Result<void> started = win::EnsureWinsock(); !started) return started.Failure();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Winsock's getaddrinfo() also leaves its code as the last error, where SocketError finds it.
  if (::getaddrinfo(settings.host.c_str(), std::to_string(settings.port).c_str(), &hints, &found) != 0 || !found)
    return Unexpected(SocketError(("cannot resolve " + settings.host).c_str()));
  SOCKET s = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  // Only the first address is tried, and the list is freed after the attempt has used it.
  Result<void> connected =
      s != INVALID_SOCKET ? ConnectWithin(s, found) : Unexpected(SocketError("cannot create a socket"));
  ::freeaddrinfo(found);
  if (!connected) {
    if (s != INVALID_SOCKET) ::closesocket(s);
    return connected.Failure();
  }
  BOOL one = TRUE;  // requests are small and must leave at once
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return static_cast<Handle>(s);
}

void TcpClose(Handle handle) { ::closesocket(Of(handle)); }

// Loops because send() may take only a part: of 1000 bytes it may take 600, and the next pass
// offers the remaining 400.
Result<void> TcpWrite(Handle handle, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    int n = ::send(Of(handle), reinterpret_cast<const char*>(data + done), static_cast<int>(size - done), 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return Unexpected(SocketError("write failed"));
    // The time-out covers one wait for room, not the whole write; each wait starts anew.
    if (win::WaitSocket(Of(handle), true, win::kWriteTimeoutMs) != 1) return Unexpected("write timed out");
  }
  return {};
}

// A count of 0 means no data yet; a closed connection is a failure.
Result<size_t> TcpReadSome(Handle handle, uint8_t* buffer, size_t size, int timeout_ms) {
  // A negative time counts as 0, a look without waiting.
  int ready = win::WaitSocket(Of(handle), false, timeout_ms < 0 ? 0 : timeout_ms);
  if (ready == 0) return size_t{0};
  int n = ready < 0 ? SOCKET_ERROR : ::recv(Of(handle), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
  if (n > 0) return static_cast<size_t>(n);
  // Nothing to read after all is treated like a time-out.
  if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) return size_t{0};
  // A closed peer makes the socket readable, and recv() then gives 0.
  return Unexpected(n == 0 ? "connection closed by peer" : SocketError("read failed"));
}

// Bounded, so that a line that never falls silent cannot hold the caller: 64 KiB at most.
Result<void> TcpFlushInput(Handle handle) {
  uint8_t scrap[256];
  // 256 passes of at most 256 bytes make 65536.
  for (int i = 0; i < 256; ++i) {
    Result<size_t> n = TcpReadSome(handle, scrap, sizeof scrap, 0);
    // A closed peer ends the flush with a failure too.
    if (!n) return n.Failure();
    if (*n == 0) break;
  }
  return {};
}

}  // namespace

const Ops kTcpOps = {"tcp", TcpOpen, TcpClose, TcpWrite, TcpReadSome, TcpFlushInput};

}  // namespace transport
