/*
 * Runs posted jobs one at a time, in the order posted, on a single thread; destruction waits until
 * the queue is empty.
 */
#include "HostThread.h"

namespace bench {

HostThread::HostThread() : thread_([this] { Serve(); }) {}

HostThread::~HostThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void HostThread::Post(std::function<void()> job) const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void HostThread::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and every job asked for has run
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    // The lock is released while the job runs, so other threads, or the job itself, can post
    // without blocking on it.
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace bench
