// A loop on a thread of its own, from Start until Stop, that waits in PollSockets and is woken
// through a Wakeup. Whether it started and whether it is stopping are guarded by its owner's
// lock, the one that guards what the owner hands to the loop: under that lock the owner sees
// either a loop that will still take what it hands over, or one that is stopping.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Result.h"
#include "Sockets.h"

namespace bench {

class BackgroundLoop {
 public:
  explicit BackgroundLoop(std::mutex& owner_lock) : lock_(owner_lock) {}
  ~BackgroundLoop() { Stop(); }
  BackgroundLoop(const BackgroundLoop&) = delete;
  BackgroundLoop& operator=(const BackgroundLoop&) = delete;

  // Sets up the wakeup and runs `loop` on the thread; fails with `what` and the reason when the
  // wakeup cannot be had.
  kalvera::Result<void> Start(const std::string& what, std::function<void()> loop);
  // Marks the loop stopping, wakes it and waits until it has returned. The owner calls it before
  // anything the loop uses is gone.
  void Stop();

  // With the owner's lock held: Start has run, and Stop has been called.
  bool Started() const { return started_; }
  bool Stopping() const { return stopping_; }

  // For the loop's wait: the socket that becomes readable when it is woken, and the wakes taken.
  Socket WakeHandle() const { return wake_.Handle(); }
  void Drain() const { wake_.Drain(); }
  // Safe from any thread, and before Start (it does nothing then).
  void Wake() const { wake_.Wake(); }

 private:
  std::mutex& lock_;
  Wakeup wake_;
  std::thread thread_;
  bool started_ = false;
  bool stopping_ = false;
};

}  // namespace bench
