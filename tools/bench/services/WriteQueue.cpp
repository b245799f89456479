/*
 * Hands writes from other threads to the one that calls RunPending: Submit queues a job and
 * returns its future, RunPending carries the job out and fulfils the promise, and Close refuses
 * what still waits.
 */
#include "WriteQueue.h"

#include <chrono>

namespace bench {

WriteResult Refused(int status, const std::string& error) { return {status, {{"error", error}}}; }

std::future<WriteResult> WriteQueue::Submit(const std::string& tag, const std::string& value) {
  Job job{tag, value, {}};
  // Taken first, because the promise moves into the queue with the job.
  std::future<WriteResult> answer = job.done.get_future();
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_) {
    job.done.set_value(Refused(503, "the bench host is stopping"));
  } else {
    jobs_.push_back(std::move(job));
    wake_.notify_one();
  }
  return answer;
}

void WriteQueue::RunPending(int wait_ms) {
  std::unique_lock<std::mutex> guard(lock_);
  wake_.wait_for(guard, std::chrono::milliseconds(wait_ms), [this] { return !jobs_.empty(); });
  while (!jobs_.empty()) {
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // Unlocked during the write, which can block, so that Submit and Close go on.
    guard.unlock();
    job.done.set_value(write_(job.tag, job.value));
    guard.lock();
  }
}

void WriteQueue::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = true;
  for (Job& job : jobs_) job.done.set_value(Refused(503, "the bench host is stopping"));
  jobs_.clear();
}

}  // namespace bench
