/*
 * Wraps the POSIX socket calls and an eventfd used to wake a polling loop. Receive, Send and
 * WaitFor repeat a call that a signal interrupted, so callers do not meet EINTR from them. Other
 * failures stay in errno, where WouldBlock reads them.
 */
#include "Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace bench {

kalvera::Result<void> StartSockets() { return {}; }

int PollSockets(pollfd* waits, size_t count, int ms) { return poll(waits, count, ms); }

bool WaitFor(Socket s, short events, int ms) {
  pollfd p{s, events, 0};
  for (;;) {
    const int n = poll(&p, 1, ms);
    // Zero is a time-out and gives false, as an error does; an interrupted wait starts again with
    // the full ms.
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

long Receive(Socket s, char* data, size_t size) {
  ssize_t n;
  do n = recv(s, data, size, 0);
  while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

long Send(Socket s, const char* data, size_t size) {
  ssize_t n;
  // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which ends the
  // process by default.
  do n = send(s, data, size, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

// Ask this straight after the failed call, before another one changes errno.
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

void SetNonBlocking(Socket s) { fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK); }

void SetSendBuffer(Socket s, int bytes) { setsockopt(s, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes); }

void ShutdownWrite(Socket s) { shutdown(s, SHUT_WR); }

void CloseSocket(Socket s) {
  // The shutdown ends the connection even if another descriptor still refers to the socket, which
  // close alone would not.
  shutdown(s, SHUT_RDWR);
  close(s);
}

void SetListenOptions(Socket s) {
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

std::vector<std::string> InterfaceAddresses() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // An interface can be listed without an address.
    if (!i->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN];
    const int family = i->ifa_addr->sa_family;
    const void* at =
        family == AF_INET    ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr)
        : family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr)
                             : nullptr;
    if (at && inet_ntop(family, at, text, sizeof text)) addresses.push_back(text);
  }
  freeifaddrs(list);
  return addresses;
}

// An eventfd: a counter that is readable while above zero.
Wakeup::~Wakeup() {
  if (handle_ != INVALID_SOCKET) close(handle_);
}

kalvera::Result<void> Wakeup::Open() {
  // EFD_NONBLOCK lets Drain return at once when the counter is zero.
  handle_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (handle_ == INVALID_SOCKET) return kalvera::Unexpected(std::strerror(errno));
  return {};
}

void Wakeup::Wake() const {
  const uint64_t one = 1;
  if (handle_ != INVALID_SOCKET && write(handle_, &one, sizeof one) < 0) {
    // The counter is full: the loop is awake already.
  }
}

void Wakeup::Drain() const {
  // One read takes the whole counter back to zero, so several wake-ups before it count as one.
  uint64_t woken;
  if (read(handle_, &woken, sizeof woken) < 0) {
    // Nothing to read: another wake-up took it.
  }
}

}  // namespace bench
