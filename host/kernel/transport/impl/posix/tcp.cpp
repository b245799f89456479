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
Result<void> ConnectWithin(int fd, const addrinfo* address) {
  // Even a non-blocking connect may finish at once.
  if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) return {};
  // EINPROGRESS is the normal answer here: the attempt goes on in the background.
  if (errno != EINPROGRESS) return Unexpected("cannot connect: " + posix::ErrnoText());
  pollfd p{fd, POLLOUT, 0};
  int rc;
  // A signal interrupts only the wait, not the attempt, so the wait is taken up again.
  do rc = ::poll(&p, 1, kConnectTimeoutMs);
  while (rc < 0 && errno == EINTR);
  if (rc == 0) return Unexpected("cannot connect: timed out");
  int code = 0;
  socklen_t len = sizeof code;
  // The socket becomes writable when the attempt ends, whether it worked or not; SO_ERROR tells
  // which.
  if (rc < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &len) != 0 || code != 0) {
    // SO_ERROR hands the error over as a value, so it is put into errno for ErrnoText(). If poll()
    // itself failed, code is still 0 and errno is kept.
    if (code != 0) errno = code;
    return Unexpected("cannot connect: " + posix::ErrnoText());
  }
  return {};
}

// Resolves the host to IPv4 and tries the first address found, no others.
Result<Handle> TcpOpen(const Settings& settings) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(settings.host.c_str(), std::to_string(settings.port).c_str(), &hints, &found);
  if (rc != 0 || found == nullptr) return Unexpected("cannot resolve " + settings.host + ": " + ::gai_strerror(rc));
  int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  // Starts as a failure whose text counts only if socket() failed; with a valid descriptor the
  // next line replaces it. It is built here, before another call can change errno.
  Result<void> connected = Unexpected("cannot create a socket: " + posix::ErrnoText());
  if (fd >= 0) connected = posix::MakeNonBlocking(fd);
  // The address belongs to the list in `found`, so the list is freed only after connecting.
  if (fd >= 0 && connected) connected = ConnectWithin(fd, found);
  ::freeaddrinfo(found);
  if (!connected) {
    if (fd >= 0) ::close(fd);
    return connected.Failure();
  }
  int one = 1;  // requests are small and must leave at once
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return Handle{fd};
}

void TcpClose(Handle handle) { ::close(static_cast<int>(handle)); }

Result<void> TcpWrite(Handle handle, const uint8_t* data, size_t size) {
  return posix::FdWrite(static_cast<int>(handle), true, data, size);
}

// Passing true marks a socket, where a read of 0 means that the peer has closed.
Result<size_t> TcpReadSome(Handle handle, uint8_t* buffer, size_t size, int timeout_ms) {
  return posix::FdReadSome(static_cast<int>(handle), true, buffer, size, timeout_ms);
}

Result<void> TcpFlushInput(Handle handle) { return posix::FdDrain(static_cast<int>(handle), true); }

}  // namespace

const Ops kTcpOps = {"tcp", TcpOpen, TcpClose, TcpWrite, TcpReadSome, TcpFlushInput};

}  // namespace transport
