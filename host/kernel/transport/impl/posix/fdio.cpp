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

bool MakeNonBlocking(int fd, std::string* error) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
    *error = "cannot make the descriptor non-blocking: " + ErrnoText();
    return false;
  }
  return true;
}

bool FdWrite(int fd, bool socket, const uint8_t* data, size_t size, std::string* error) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = socket ? ::send(fd, data + done, size - done, MSG_NOSIGNAL) : ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      *error = "write failed: " + ErrnoText();
      return false;
    }
    int ready = PollOne(fd, POLLOUT, kWriteTimeoutMs);
    if (ready <= 0 || (ready & (POLLERR | POLLHUP))) {
      *error = ready == 0 ? "write timed out" : "write failed: the link is down";
      return false;
    }
  }
  return true;
}

long FdReadSome(int fd, uint8_t* buffer, size_t size, int timeout_ms, std::string* error) {
  int ready = PollOne(fd, POLLIN, timeout_ms < 0 ? 0 : timeout_ms);
  if (ready == 0) return 0;
  if (ready < 0) {
    *error = "wait for input failed: " + ErrnoText();
    return -1;
  }
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    *error = n == 0 ? "connection closed by peer" : "read failed: " + ErrnoText();
    return -1;
  }
}

bool FdDrain(int fd, std::string* error) {
  // Bounded, so that a line that never falls silent cannot hold the caller: 64 KiB at most.
  uint8_t scrap[256];
  for (int i = 0; i < 256; ++i) {
    long n = FdReadSome(fd, scrap, sizeof scrap, 0, error);
    if (n < 0) return false;
    if (n == 0) break;
  }
  return true;
}

}  // namespace transport::posix
