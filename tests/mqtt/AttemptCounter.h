// A broker that is down, yet reachable: a loopback listener that takes each connection, notes
// when it came and closes it at once. It shows when a client tries to connect again.
#pragma once
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace testmqtt {

class AttemptCounter {
 public:
  using Clock = std::chrono::steady_clock;
  AttemptCounter() = default;
  ~AttemptCounter() { Stop(); }
  AttemptCounter(const AttemptCounter&) = delete;
  AttemptCounter& operator=(const AttemptCounter&) = delete;

  // Listens on 127.0.0.1:port (one that was in use a moment ago will do).
  bool Start(int port);
  void Stop();
  // Waits at most `limit_ms` for `count` attempts in all; the times of those seen.
  std::vector<Clock::time_point> WaitFor(size_t count, int limit_ms);

 private:
  int socket_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<Clock::time_point> attempts_;
};

}  // namespace testmqtt
