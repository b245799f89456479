// The one thread on which the bench host calls the driver's run-time exports. The driver keeps
// a bridge per calling thread (IniDriver makes it, FreeDriver ends it, OnDataWrite and
// OnDataRead find it by the caller's thread), so every such call of a channel is run here,
// whichever thread asks for it.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace bench {

class HostThread {
 public:
  HostThread();
  ~HostThread();
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;

  // Runs `call` on the host thread and answers its result; calls run one at a time, in the
  // order they were asked for.
  template <class F>
  auto Run(F call) const -> decltype(call()) {
    // Shared, so that the task outlives its run even when the caller has its result first.
    auto task = std::make_shared<std::packaged_task<decltype(call())()>>(std::move(call));
    auto result = task->get_future();
    Post([task] { (*task)(); });
    return result.get();
  }

 private:
  void Post(std::function<void()> job) const;
  void Serve();

  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  mutable std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace bench
