// TCP client connections (serial-to-Ethernet converters) over posix sockets.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "TransportOps.h"
#include "fdio.h"

namespace transport {

namespace {

// How long a connection attempt may take.
constexpr int kConnectTimeoutMs = 3000;

// Connects `fd` (non-blocking) to `address`, waiting at most kConnectTimeoutMs.
bool ConnectWithin(int fd, const addrinfo* address, std::string* error) {
  if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) return true;
  if (errno != EINPROGRESS) {
    *error = "cannot connect: " + posix::ErrnoText();
    return false;
  }
  pollfd p{fd, POLLOUT, 0};
  int rc;
  do rc = ::poll(&p, 1, kConnectTimeoutMs);
  while (rc < 0 && errno == EINTR);
  if (rc == 0) {
    *error = "cannot connect: timed out";
    return false;
  }
  int code = 0;
  socklen_t len = sizeof code;
  if (rc < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &len) != 0 || code != 0) {
    if (code != 0) errno = code;
    *error = "cannot connect: " + posix::ErrnoText();
    return false;
  }
  return true;
}

bool TcpOpen(const Settings& settings, Handle* handle, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(settings.host.c_str(), std::to_string(settings.port).c_str(), &hints, &found);
  if (rc != 0 || found == nullptr) {
    *error = "cannot resolve " + settings.host + ": " + ::gai_strerror(rc);
    return false;
  }
  int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  bool ok = fd >= 0 && posix::MakeNonBlocking(fd, error) && ConnectWithin(fd, found, error);
  if (fd < 0) *error = "cannot create a socket: " + posix::ErrnoText();
  ::freeaddrinfo(found);
  if (!ok) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  int one = 1;  // requests are small and must leave at once
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  *handle = fd;
  return true;
}

void TcpClose(Handle handle) { ::close(static_cast<int>(handle)); }

bool TcpWrite(Handle handle, const uint8_t* data, size_t size, std::string* error) {
  return posix::FdWrite(static_cast<int>(handle), true, data, size, error);
}

long TcpReadSome(Handle handle, uint8_t* buffer, size_t size, int timeout_ms, std::string* error) {
  return posix::FdReadSome(static_cast<int>(handle), buffer, size, timeout_ms, error);
}

bool TcpFlushInput(Handle handle, std::string* error) { return posix::FdDrain(static_cast<int>(handle), error); }

}  // namespace

const Ops kTcpOps = {"tcp", TcpOpen, TcpClose, TcpWrite, TcpReadSome, TcpFlushInput};

}  // namespace transport
