// A stop request that waiting code can sleep on: a delayed reply or an idle endpoint wakes as
// soon as a stop is requested. Time-outs in milliseconds.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sim {

class StopSignal {
 public:
  void Request() {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_ = true;
    wake_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_ = false;
  }
  bool Requested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
  }
  // Waits up to `ms`; answers true when a stop was requested.
  bool WaitFor(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return requested_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
};

}  // namespace sim
