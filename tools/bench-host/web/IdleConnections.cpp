#include "IdleConnections.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace bench {

namespace {

void CloseConnection(int fd) {
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

}  // namespace

IdleConnections::~IdleConnections() {
  Stop();
  if (wake_ >= 0) close(wake_);
}

bool IdleConnections::Start(std::string* error) {
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    *error = std::string("cannot watch idle connections: ") + std::strerror(errno);
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    running_ = true;
  }
  thread_ = std::thread([this] { Loop(); });
  return true;
}

void IdleConnections::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  if (thread_.joinable()) {
    Wake();
    thread_.join();
  }
}

bool IdleConnections::Park(int fd, size_t requests_left, int wait_ms) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!running_) return false;
    if (!stopping_) {
      arrived_.push_back({fd, requests_left, std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms)});
      fd = -1;
    }
  }
  if (fd >= 0) {
    CloseConnection(fd);
  } else {
    Wake();
  }
  return true;
}

void IdleConnections::Wake() const {
  const uint64_t one = 1;
  if (wake_ >= 0 && write(wake_, &one, sizeof one) < 0) {
    // The counter is full: the loop is awake already.
  }
}

void IdleConnections::Loop() {
  std::vector<pollfd> waits;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_) break;
      waiting_.insert(waiting_.end(), arrived_.begin(), arrived_.end());
      arrived_.clear();
    }
    const auto now = std::chrono::steady_clock::now();
    auto next = now + std::chrono::hours(1);
    waits.assign(1, pollfd{wake_, POLLIN, 0});
    for (const Waiting& w : waiting_) {
      waits.push_back(pollfd{w.fd, POLLIN, 0});
      next = std::min(next, w.until);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    if (poll(waits.data(), waits.size(), static_cast<int>(wait)) < 0) continue;  // interrupted: look again
    uint64_t woken;
    if (waits[0].revents != 0 && read(wake_, &woken, sizeof woken) < 0) {
      // Nothing to read: another wake-up took it.
    }
    const auto then = std::chrono::steady_clock::now();
    std::vector<Waiting> still;
    for (size_t i = 0; i < waiting_.size(); ++i) {
      const Waiting& w = waiting_[i];
      if (waits[i + 1].revents != 0) {
        resume_(w.fd, w.requests_left);  // a request, or the end the next read finds
      } else if (then >= w.until) {
        CloseConnection(w.fd);
      } else {
        still.push_back(w);
      }
    }
    waiting_.swap(still);
  }
  std::lock_guard<std::mutex> guard(lock_);
  for (const Waiting& w : waiting_) CloseConnection(w.fd);
  for (const Waiting& w : arrived_) CloseConnection(w.fd);
  waiting_.clear();
  arrived_.clear();
}

}  // namespace bench
