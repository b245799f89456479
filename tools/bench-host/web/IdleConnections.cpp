/*
 * Keeps idle connections on one polling thread and gives each back through resume_ once its socket
 * shows an event. Park only appends to arrived_ under lock_ and wakes the loop, which moves the
 * entries into waiting_, its private list, and polls that without the lock. A connection past its
 * deadline is closed, as is whatever either list still holds when the loop ends.
 */
#include "IdleConnections.h"

#include <algorithm>

namespace bench {

IdleConnections::~IdleConnections() { Stop(); }

kalvera::Result<void> IdleConnections::Start() {
  return loop_.Start("cannot watch idle connections", [this] { Loop(); });
}

void IdleConnections::Stop() { loop_.Stop(); }

bool IdleConnections::Park(Socket fd, size_t requests_left, int wait_ms) {
  bool parked = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!loop_.Started()) return false;
    if (!loop_.Stopping()) {
      arrived_.push_back({fd, requests_left, std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms)});
      parked = true;
    }
  }
  if (parked) {
    loop_.Wake();
  } else {
    CloseSocket(fd);
  }
  // True means that the caller has lost fd, even when it was closed here, so HttpServer::Serve
  // returns without touching it.
  return true;
}

void IdleConnections::Loop() {
  std::vector<pollfd> waits;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (loop_.Stopping()) break;
      waiting_.insert(waiting_.end(), arrived_.begin(), arrived_.end());
      arrived_.clear();
    }
    const auto now = std::chrono::steady_clock::now();
    auto next = now + std::chrono::hours(1);
    waits.assign(1, pollfd{loop_.WakeHandle(), POLLIN, 0});
    for (const Waiting& w : waiting_) {
      waits.push_back(pollfd{w.fd, POLLIN, 0});
      next = std::min(next, w.until);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    if (PollSockets(waits.data(), waits.size(), static_cast<int>(wait)) < 0) continue;  // interrupted: look again
    if (waits[0].revents != 0) loop_.Drain();
    const auto then = std::chrono::steady_clock::now();
    std::vector<Waiting> still;
    // waits[0] is the wake handle, so waiting_[i] belongs to waits[i + 1]. Connections that arrive
    // during the poll stay in arrived_ and cannot shift this pairing.
    for (size_t i = 0; i < waiting_.size(); ++i) {
      const Waiting& w = waiting_[i];
      if (waits[i + 1].revents != 0) {
        resume_(w.fd, w.requests_left);  // a request, or the end the next read finds
      } else if (then >= w.until) {
        CloseSocket(w.fd);
      } else {
        still.push_back(w);
      }
    }
    waiting_.swap(still);
  }
  std::lock_guard<std::mutex> guard(lock_);
  for (const Waiting& w : waiting_) CloseSocket(w.fd);
  for (const Waiting& w : arrived_) CloseSocket(w.fd);
  waiting_.clear();
  arrived_.clear();
}

}  // namespace bench
