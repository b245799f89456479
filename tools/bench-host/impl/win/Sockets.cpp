/*
 * Gives the bench its socket calls over Winsock and leaves outcomes in Winsock's own form: callers
 * get the results of recv and send unchanged and ask WouldBlock straight after a failure, before
 * another call replaces the thread's last error. StartSockets has to succeed before the other
 * calls work; Wakeup::Open runs it itself. Open then builds a socket whose sends arrive at itself,
 * so Wake in one thread can end a PollSockets wait in another, and Drain empties it for the next
 * wait.
 */
#include "Sockets.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include "SystemError.h"

namespace bench {

namespace {

std::string WinsockError(const char* doing) { return std::string(doing) + ": " + SystemErrorText(WSAGetLastError()); }

}  // namespace

kalvera::Result<void> StartSockets() {
  // Runs once, on the first call; later calls reuse the stored result, so a failed start stays
  // failed. WSAStartup returns its error code directly, which is why WSAGetLastError is not asked.
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) return kalvera::Unexpected("the system's sockets cannot be used: " + SystemErrorText(started));
  return {};
}

int PollSockets(pollfd* waits, size_t count, int ms) { return WSAPoll(waits, static_cast<ULONG>(count), ms); }

bool WaitFor(Socket s, short events, int ms) {
  pollfd p{s, events, 0};
  // An error or hang-up on the socket counts as ready too; a time-out (0) or a failed poll (-1)
  // gives false.
  return WSAPoll(&p, 1, ms) > 0;
}

long Receive(Socket s, char* data, size_t size) { return recv(s, data, static_cast<int>(size), 0); }

long Send(Socket s, const char* data, size_t size) { return send(s, data, static_cast<int>(size), 0); }

bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }

void SetNonBlocking(Socket s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

void SetSendBuffer(Socket s, int bytes) {
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

void ShutdownWrite(Socket s) { shutdown(s, SD_SEND); }

void CloseSocket(Socket s) {
  shutdown(s, SD_BOTH);
  closesocket(s);
}

void SetListenOptions(Socket s) {
  const BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
}

std::vector<std::string> InterfaceAddresses() {
  std::vector<std::string> addresses;
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list's size is known only after a first try; it may grow in between.
  std::vector<unsigned char> buffer(16 * 1024);
  ULONG size = static_cast<ULONG>(buffer.size());
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    // A try that finds the buffer short leaves the needed size in `size`: if 16384 bytes are too
    // few and 20000 are needed, the second try has 20000.
    buffer.resize(size);
    result =
        GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return addresses;
  for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* at = u->Address.lpSockaddr;
      char text[INET6_ADDRSTRLEN];
      const void* address =
          at->sa_family == AF_INET    ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(at)->sin_addr)
          : at->sa_family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(at)->sin6_addr)
                                      : nullptr;
      if (address && inet_ntop(at->sa_family, address, text, sizeof text)) addresses.push_back(text);
    }
  }
  return addresses;
}

// Winsock polls sockets only: a UDP socket on loopback that sends to itself stands for the
// eventfd, readable while a datagram waits.
Wakeup::~Wakeup() {
  if (handle_ != INVALID_SOCKET) closesocket(handle_);
}

kalvera::Result<void> Wakeup::Open() {
  if (kalvera::Result<void> started = StartSockets(); !started) return started;
  const Socket s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return kalvera::Unexpected(WinsockError("socket"));
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof self;
  // Port 0 lets the system choose one; getsockname puts it into `self`, so connect aims the socket
  // at its own address and send needs no destination.
  if (bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
    // Taken before closesocket, which can replace the last error.
    const std::string reason = WinsockError("a loopback socket to wake on");
    closesocket(s);
    return kalvera::Unexpected(reason);
  }
  // Without this, Drain would block in recv once the queue is empty.
  SetNonBlocking(s);
  handle_ = s;
  return {};
}

void Wakeup::Wake() const {
  const char one = 1;
  if (handle_ != INVALID_SOCKET) send(handle_, &one, 1, 0);  // a full buffer: awake already
}

void Wakeup::Drain() const {
  char scrap[64];
  while (recv(handle_, scrap, sizeof scrap, 0) > 0) {}
}

}  // namespace bench
