// The loopback listener's sockets over posix sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "ListenerSocket.h"
#include "fdio.h"

namespace transport::listener_socket {

// Opens a listener bound to loopback only. Port 0 lets the system pick a free port, so the port in
// the answer is read back from the socket.
Result<Bound> Open(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return Unexpected("cannot create a socket: " + posix::ErrnoText());
  // SO_REUSEADDR lets the same port be bound again while old connections on it are still in
  // TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t len = sizeof address;
  // The chain stops at the first step that fails, so errno still belongs to that step when the
  // text is built.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0 || !posix::MakeNonBlocking(fd)) {
    // The text is made before close(), which may change errno.
    Unexpected failure("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + posix::ErrnoText());
    ::close(fd);
    return failure;
  }
  return Bound{fd, ntohs(address.sin_port)};
}

// Answers a connection, an empty optional when nobody has come yet, or a failure.
Result<std::optional<Handle>> Take(Handle listener, int timeout_ms) {
  pollfd p{static_cast<int>(listener), POLLIN, 0};
  int rc = ::poll(&p, 1, timeout_ms);
  // A signal ends the wait early and counts as nobody yet.
  if (rc == 0 || (rc < 0 && errno == EINTR)) return std::optional<Handle>();
  // If poll() failed, accept() is skipped and errno is still poll's.
  int fd = rc > 0 ? ::accept(static_cast<int>(listener), nullptr, nullptr) : -1;
  if (fd < 0) {
    // The client may have gone between poll() and accept(); that is no fault of the listener.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return std::optional<Handle>();
    return Unexpected("accept failed: " + posix::ErrnoText());
  }
  // The listener's non-blocking mode is not inherited on every system, so the new socket is set
  // itself.
  if (Result<void> nonblocking = posix::MakeNonBlocking(fd); !nonblocking) {
    ::close(fd);
    return nonblocking.Failure();
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::optional<Handle>(fd);
}

void Close(Handle handle) { ::close(static_cast<int>(handle)); }

}  // namespace transport::listener_socket
