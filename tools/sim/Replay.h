// The instruments of a recorded frame trace, played on a line: each request a master sends is
// matched to a recorded exchange (ReplayBook), and what the line carried back then is sent
// again at the same times after the request, in the same pieces: replies, late, short and
// garbled ones, noise, or nothing. Pieces of one answer still due when the next request comes
// are sent at their times all the same, as an instrument's late reply would be. Served on a
// thread over a given transport, a pseudo-terminal it creates, or a loopback TCP port, to one
// master at a time: a client that connects takes the line over from the one before (a master
// that restarted). Times in milliseconds.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LineServer.h"
#include "ReplayBook.h"
#include "StopSignal.h"
#include "TcpListener.h"
#include "Transport.h"

namespace sim {

using kalvera::Result;
using kalvera::Unexpected;

struct ReplayConfig {
  int frame_gap_ms = 20;  // silence that ends a request's frame
  TraceSink trace;        // optional: "<< " each request, ">> " each piece sent, "-- " frames ignored
  // Optional: what a person should know, once each: a request whose recorded answers are all
  // played or that was never recorded, the recording played to its end, a client taking over.
  TraceSink notice;
};

class Replay {
 public:
  Replay(Recording recording, const ReplayConfig& config);
  ~Replay();
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  // Each Start fails when the replay already runs or the endpoint cannot be set up.
  Result<void> Start(transport::Transport line);
  // A new pseudo-terminal pair served on its master; answers the slave's path.
  Result<std::string> StartPty();
  // Listens on 127.0.0.1:port (0: a free port, see TcpPort).
  Result<void> StartTcp(uint16_t port);
  uint16_t TcpPort() const { return listener_.Port(); }
  void Stop();

  // Recorded exchanges played so far, of Recorded().
  size_t Played() const;
  size_t Recorded() const { return recorded_; }
  // Requests that got no answer because the recording had none left or none at all.
  uint64_t Unanswered() const { return unanswered_; }

 private:
  using Clock = std::chrono::steady_clock;

  void Serve();
  bool TakeClient(int wait_ms);
  Result<void> Step();
  void Answer(const RequestBytes& request, Clock::time_point at);
  void Forget();
  void Trace(const std::string& line) const;
  void Notice(const std::string& line) const;

  const ReplayConfig config_;
  const size_t recorded_;
  mutable std::mutex book_mutex_;
  ReplayBook book_;
  std::atomic<uint64_t> unanswered_{0};
  std::set<RequestBytes> told_;  // requests whose missing answer was noticed
  bool told_end_ = false;

  transport::Transport line_;
  transport::TcpListener listener_;
  bool listening_ = false;
  int clients_ = 0;
  StopSignal stop_;
  std::thread worker_;

  // The line being served: a request's bytes so far, and the pieces still to send.
  uint8_t frame_[kRequestSize] = {};
  size_t have_ = 0;
  Clock::time_point last_byte_{};
  std::multimap<Clock::time_point, std::vector<uint8_t>> due_;
};

}  // namespace sim
