/*
 * Start binds the port and leaves a thread polling the listener. That thread notes each
 * connection's time under lock_, while WaitFor reads the times from the test's thread. Stop joins
 * the thread before it closes the socket, because the thread uses it until then.
 */
#include "AttemptCounter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testmqtt {

namespace {
// Also bounds Stop: the idle thread looks at stopping_ again after at most one such poll.
constexpr int kPollMs = 20;
}

bool AttemptCounter::Start(int port) {
  socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // not inherited by the programs the test starts
  const int on = 1;
  setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(socket_, 8) != 0) {
    close(socket_);
    socket_ = -1;
    return false;
  }
  stopping_ = false;
  thread_ = std::thread([this] {
    while (!stopping_) {
      pollfd p{socket_, POLLIN, 0};
      if (poll(&p, 1, kPollMs) <= 0) continue;
      const int client = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      {
        std::lock_guard<std::mutex> guard(lock_);
        attempts_.push_back(Clock::now());
      }
      close(client);
    }
  });
  return true;
}

void AttemptCounter::Stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
}

std::vector<AttemptCounter::Clock::time_point> AttemptCounter::WaitFor(size_t count, int limit_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  while (true) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // At the limit the result may hold fewer than `count` times, so the caller checks its size.
      if (attempts_.size() >= count || Clock::now() >= deadline) return attempts_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

}  // namespace testmqtt
