// The loopback listener over posix sockets; accepted clients are TCP transports.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "TcpListener.h"
#include "fdio.h"

namespace transport {

TcpListener::~TcpListener() { Close(); }

Result<void> TcpListener::Listen(uint16_t port) {
  Close();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return Unexpected("cannot create a socket: " + posix::ErrnoText());
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t len = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0 || !posix::MakeNonBlocking(fd)) {
    Unexpected failure("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + posix::ErrnoText());
    ::close(fd);
    return failure;
  }
  handle_ = fd;
  port_ = ntohs(address.sin_port);
  return {};
}

Result<std::optional<Transport>> TcpListener::Accept(int timeout_ms) {
  if (handle_ == kNoHandle) return Unexpected("not listening");
  pollfd p{static_cast<int>(handle_), POLLIN, 0};
  int rc = ::poll(&p, 1, timeout_ms);
  if (rc == 0 || (rc < 0 && errno == EINTR)) return std::optional<Transport>();
  int fd = rc > 0 ? ::accept(static_cast<int>(handle_), nullptr, nullptr) : -1;
  if (fd < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return std::optional<Transport>();
    return Unexpected("accept failed: " + posix::ErrnoText());
  }
  if (Result<void> nonblocking = posix::MakeNonBlocking(fd); !nonblocking) {
    ::close(fd);
    return nonblocking.Failure();
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::optional<Transport>(Transport::Adopt(kTcpOps, fd, "tcp client of 127.0.0.1:" + std::to_string(port_)));
}

void TcpListener::Close() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
  port_ = 0;
}

}  // namespace transport
