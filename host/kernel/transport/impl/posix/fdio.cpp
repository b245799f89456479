#include "fdio.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace transport::posix {

namespace {

using Clock = std::chrono::steady_clock;

// poll() for one event, restarted after signals with the time that is left.
// Returns the revents, 0 on time-out, -1 on failure.
int PollOne(int fd, short events, int timeout_ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, timeout_ms);
    if (rc > 0) return p.revents;
    if (rc == 0) return 0;
    if (errno != EINTR) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    timeout_ms = left > 0 ? static_cast<int>(left) : 0;
  }
}

}  // namespace

std::string ErrnoText() { return std::strerror(errno); }

Result<void> MakeNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0)
    return Unexpected("cannot make the descriptor non-blocking: " + ErrnoText());
  return {};
}

Result<void> FdWrite(int fd, bool socket, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = socket ? ::send(fd, data + done, size - done, MSG_NOSIGNAL) : ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Unexpected("write failed: " + ErrnoText());
    int ready = PollOne(fd, POLLOUT, kWriteTimeoutMs);
    if (ready <= 0 || (ready & (POLLERR | POLLHUP)))
      return Unexpected(ready == 0 ? "write timed out" : "write failed: the link is down");
  }
  return {};
}

Result<size_t> FdReadSome(int fd, bool socket, uint8_t* buffer, size_t size, int timeout_ms) {
  // The descriptor never blocks: a socket looked at without waiting is read at once, one call
  // instead of two on a line polled thousands of times a second.
  if (timeout_ms > 0 || !socket) {
    int ready = PollOne(fd, POLLIN, timeout_ms < 0 ? 0 : timeout_ms);
    if (ready == 0) return size_t{0};
    if (ready < 0) return Unexpected("wait for input failed: " + ErrnoText());
  }
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return size_t{0};
    return Unexpected(n == 0 ? "connection closed by peer" : "read failed: " + ErrnoText());
  }
}

Result<void> FdDrain(int fd, bool socket) {
  // Bounded, so that a line that never falls silent cannot hold the caller: 64 KiB at most.
  uint8_t scrap[256];
  for (int i = 0; i < 256; ++i) {
    Result<size_t> n = FdReadSome(fd, socket, scrap, sizeof scrap, 0);
    if (!n) return n.Failure();
    if (*n == 0) break;
  }
  return {};
}

}  // namespace transport::posix
