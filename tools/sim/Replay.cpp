#include "Replay.h"

#include <algorithm>

#include "Pty.h"

namespace sim {

namespace {

// How often an idle line looks for a stop request and a TCP endpoint for a new client.
constexpr int kIdlePollMs = 50;

int MsUntil(std::chrono::steady_clock::time_point when, std::chrono::steady_clock::time_point now) {
  if (when <= now) return 0;
  // Rounded up, so that a wait never ends before the piece is due.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

}  // namespace

Replay::Replay(Recording recording, const ReplayConfig& config)
    : config_(config), recorded_(recording.exchanges.size()), book_(std::move(recording)) {}

Replay::~Replay() { Stop(); }

size_t Replay::Played() const {
  std::lock_guard<std::mutex> lock(book_mutex_);
  return book_.Played();
}

Result<void> Replay::Start(transport::Transport line) {
  if (worker_.joinable()) return Unexpected("the replay is already running");
  if (!line.IsOpen()) return Unexpected("the line is not open");
  line_ = std::move(line);
  stop_.Reset();
  worker_ = std::thread([this] { Serve(); });
  return {};
}

Result<std::string> Replay::StartPty() {
  Result<transport::PtyPair> pair = transport::OpenPtyPair();
  if (!pair) return pair.Failure();
  if (Result<void> started = Start(std::move(pair->master)); !started) return started.Failure();
  return pair->slave_path;
}

Result<void> Replay::StartTcp(uint16_t port) {
  if (worker_.joinable()) return Unexpected("the replay is already running");
  if (Result<void> listening = listener_.Listen(port); !listening) return listening;
  listening_ = true;
  stop_.Reset();
  worker_ = std::thread([this] { Serve(); });
  return {};
}

void Replay::Stop() {
  stop_.Request();
  if (worker_.joinable()) worker_.join();
  line_.Close();
  listener_.Close();
}

void Replay::Serve() {
  while (!stop_.Requested()) {
    if (listening_ && !TakeClient(line_.IsOpen() ? 0 : kIdlePollMs)) continue;
    const Result<void> stepped = Step();
    if (stepped) continue;
    if (!listening_) {
      Trace("-- line closed: " + stepped.Error());
      return;
    }
    Trace("-- client " + std::to_string(clients_) + " left: " + stepped.Error());
    line_.Close();
    Forget();
  }
}

// Looks for a client; answers whether there is one to serve. The newest client gets the line:
// a master that restarts is served at once, whatever its last connection still holds.
bool Replay::TakeClient(int wait_ms) {
  Result<std::optional<transport::Transport>> accepted = listener_.Accept(wait_ms);
  if (accepted && *accepted) {
    ++clients_;
    if (line_.IsOpen()) {
      Notice("client " + std::to_string(clients_) + " takes the line over from client " + std::to_string(clients_ - 1));
      line_.Close();
      Forget();
    }
    Trace("-- client " + std::to_string(clients_) + " connected");
    line_ = std::move(**accepted);
  } else if (!accepted && !line_.IsOpen()) {
    stop_.WaitFor(kIdlePollMs);  // a failing accept is retried at the poll rate
  }
  return line_.IsOpen();
}

// What the line held for the master before: its half request and the pieces still due.
void Replay::Forget() {
  have_ = 0;
  due_.clear();
}

// Sends what is due, then reads for at most the time to the next piece (or a poll, or the rest
// of a frame gap); a request complete is answered. Fails with the reason when the link fails.
Result<void> Replay::Step() {
  Clock::time_point now = Clock::now();
  // Pieces due together leave in one write, so that bytes recorded as arriving together (a
  // reply and the stray byte right behind it) arrive together again.
  std::vector<uint8_t> bytes;
  while (!due_.empty() && due_.begin()->first <= now) {
    bytes.insert(bytes.end(), due_.begin()->second.begin(), due_.begin()->second.end());
    due_.erase(due_.begin());
  }
  if (!bytes.empty()) {
    Trace(">> " + Hex(bytes.data(), bytes.size()));
    if (!line_.Write(bytes)) return Unexpected(line_.Error());
  }
  int wait_ms = have_ == 0 ? kIdlePollMs : MsUntil(last_byte_ + std::chrono::milliseconds(config_.frame_gap_ms), now);
  if (!due_.empty()) wait_ms = std::min(wait_ms, MsUntil(due_.begin()->first, now));
  const long n = line_.Read(frame_ + have_, kRequestSize - have_, wait_ms, 0);
  if (n < 0) return Unexpected(line_.Error());
  now = Clock::now();
  if (n > 0) {
    have_ += static_cast<size_t>(n);
    last_byte_ = now;
  } else if (have_ > 0 && now - last_byte_ >= std::chrono::milliseconds(config_.frame_gap_ms)) {
    Trace("-- ignored " + Hex(frame_, have_) + ": short frame");
    have_ = 0;
  }
  if (have_ < kRequestSize) return {};
  Request request;
  const FrameError error = ParseRequest(frame_, have_, &request);
  if (error != FrameError::None) {
    // Slide by one byte: a request may start inside the noise.
    Trace("-- ignored " + Hex(frame_, 1) + ": " + FrameErrorText(error));
    std::copy(frame_ + 1, frame_ + kRequestSize, frame_);
    have_ = kRequestSize - 1;
    return {};
  }
  RequestBytes complete;
  std::copy(frame_, frame_ + kRequestSize, complete.begin());
  have_ = 0;
  Answer(complete, now);
  return {};
}

void Replay::Answer(const RequestBytes& request, Clock::time_point at) {
  const std::string hex = Hex(request.data(), request.size());
  ReplayBook::Turn turn;
  bool all_played;
  std::string where;
  {
    std::lock_guard<std::mutex> lock(book_mutex_);
    turn = book_.Next(request);
    all_played = book_.Played() == book_.Recorded();
    if (turn.exchange) where = Where(book_.Source(), *turn.exchange);
  }
  // The recorded exchange that answers, so that a replay's trace can be read beside the recording.
  Trace("<< " + hex + (where.empty() ? std::string() : "  (as " + where + ")"));
  if (turn.status != ReplayBook::Status::Played) {
    ++unanswered_;
    if (!told_.insert(request).second) return;
    Notice(turn.status == ReplayBook::Status::UsedUp
               ? hex + ": its " + std::to_string(turn.recorded) + " recorded answers are played; no answer from now on"
               : hex + ": not in the recording; no answer");
    return;
  }
  for (const RecordedChunk& chunk : turn.exchange->answer)
    due_.emplace(at + std::chrono::milliseconds(chunk.offset_ms), chunk.bytes);
  if (all_played && !told_end_) {
    told_end_ = true;
    Notice("the recording is played to its end (" + std::to_string(recorded_) + " exchanges)");
  }
}

void Replay::Trace(const std::string& line) const {
  if (config_.trace) config_.trace(line);
}

void Replay::Notice(const std::string& line) const {
  if (config_.notice) config_.notice(line);
}

}  // namespace sim
