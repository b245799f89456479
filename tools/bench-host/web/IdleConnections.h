// Connections waiting for their next request, watched from one thread so that none holds a
// worker while it waits: a connection goes back to be served when a request arrives on it, and
// is closed when none comes in time or the watch ends.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "BackgroundLoop.h"
#include "Result.h"
#include "Sockets.h"

namespace bench {

class IdleConnections {
 public:
  // Called on the watching thread with a connection that has a request to read and the number
  // of requests it may still make.
  using Resume = std::function<void(Socket fd, size_t requests_left)>;

  explicit IdleConnections(Resume resume) : resume_(std::move(resume)), loop_(lock_) {}
  ~IdleConnections();
  IdleConnections(const IdleConnections&) = delete;
  IdleConnections& operator=(const IdleConnections&) = delete;

  // Fails with the reason when the thread cannot be set up.
  kalvera::Result<void> Start();
  // Closes every waiting connection; Park closes them from now on.
  void Stop();

  // Watches `fd` for at most `wait_ms`. False, with `fd` left to the caller, when the watch was
  // never started; once stopped, `fd` is closed.
  bool Park(Socket fd, size_t requests_left, int wait_ms);

 private:
  struct Waiting {
    Socket fd;
    size_t requests_left;
    std::chrono::steady_clock::time_point until;
  };

  void Loop();

  const Resume resume_;

  std::mutex lock_;      // guards what follows
  BackgroundLoop loop_;  // whether it runs, under lock_
  std::vector<Waiting> arrived_;

  std::vector<Waiting> waiting_;  // the loop thread's own
};

}  // namespace bench
