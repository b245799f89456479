#include "Relay.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "Pacer.h"
#include "PreciseSleep.h"
#include "Pty.h"

namespace wire {

namespace {

using Clock = std::chrono::steady_clock;

// The longest wait for the side expected to speak next; the other side is looked at between
// these waits, so it waits at most this long to be heard.
constexpr int kListenMs = 1;
// While bytes are under way, input is looked for at least this often.
constexpr auto kLongestSleep = std::chrono::milliseconds(1);
// How often an idle TCP endpoint looks for a stop request.
constexpr int kAcceptPollMs = 50;
constexpr size_t kChunk = 256;

}  // namespace

Result<void> Relay::Start(transport::Transport near, transport::Transport far) {
  if (worker_.joinable()) return Unexpected("the relay is already running");
  if (!near.IsOpen() || !far.IsOpen()) return Unexpected("both sides of the relay must be open");
  near_ = std::move(near);
  far_ = std::move(far);
  stop_ = false;
  SetError("");
  worker_ = std::thread([this] { SetError(Serve(near_, far_)); });
  return {};
}

Result<std::string> Relay::StartPty(transport::Transport far) {
  Result<transport::PtyPair> pair = transport::OpenPtyPair();
  if (!pair) return pair.Failure();
  if (Result<void> started = Start(std::move(pair->master), std::move(far)); !started) return started.Failure();
  return pair->slave_path;
}

Result<void> Relay::StartTcp(uint16_t port, const std::string& far_text) {
  if (worker_.joinable()) return Unexpected("the relay is already running");
  if (Result<void> listening = listener_.Listen(port); !listening) return listening;
  stop_ = false;
  SetError("");
  worker_ = std::thread([this, far_text] { ServeTcp(far_text); });
  return {};
}

void Relay::ServeTcp(std::string far_text) {
  while (!stop_) {
    Result<std::optional<transport::Transport>> accepted = listener_.Accept(kAcceptPollMs);
    if (!accepted) {
      SetError(accepted.Error());
      std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptPollMs));  // no busy retries
      continue;
    }
    if (!*accepted) continue;
    transport::Transport client = std::move(**accepted);
    transport::Transport far;
    if (!far.Open(far_text)) {
      SetError(far.Error());
      continue;  // the client is dropped; the next one may find the far side up
    }
    SetError(Serve(client, far));  // until the client leaves
  }
}

void Relay::Stop() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
  near_.Close();
  far_.Close();
  listener_.Close();
  SetError("");
}

std::string Relay::Error() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return error_;
}

void Relay::SetError(const std::string& why) {
  std::lock_guard<std::mutex> guard(mutex_);
  error_ = why;
}

std::string Relay::Serve(transport::Transport& near, transport::Transport& far) {
  transport::Transport* sides[2] = {&near, &far};
  // lines[i] carries what side i sends to the other side.
  Pacer lines[2] = {Pacer(speed_.baud, speed_.bits_per_byte), Pacer(speed_.baud, speed_.bits_per_byte)};
  std::atomic<uint64_t>* delivered[2] = {&bytes_out_, &bytes_back_};
  int listen = 0;  // the master, on the near side, speaks first
  UsePreciseSleeps();
  uint8_t buffer[kChunk];
  while (!stop_) {
    for (int i = 0; i < 2; ++i) {
      const std::vector<uint8_t> arrived = lines[i].TakeArrived(Clock::now());
      if (arrived.empty()) continue;
      // Counted before they leave, so that whoever has read them sees them counted.
      *delivered[i] += arrived.size();
      if (!sides[1 - i]->Write(arrived)) return sides[1 - i]->Error();
      listen = 1 - i;
    }
    const bool busy = !lines[0].Idle() || !lines[1].Idle();
    for (int side : {listen, 1 - listen}) {
      const int wait_ms = !busy && side == listen ? kListenMs : 0;
      const long n = sides[side]->Read(buffer, sizeof buffer, wait_ms, 0);
      if (n < 0) return sides[side]->Error();
      if (n > 0) lines[side].Send(buffer, static_cast<size_t>(n), Clock::now());
    }
    if (!busy) continue;
    Clock::time_point wake = Clock::now() + kLongestSleep;
    for (const Pacer& line : lines) {
      if (!line.Idle()) wake = std::min(wake, line.NextArrival());
    }
    std::this_thread::sleep_until(wake);
  }
  return std::string();
}

}  // namespace wire
