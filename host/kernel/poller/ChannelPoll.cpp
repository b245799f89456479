// The polling thread: rounds over the read commands, writes ahead of the reads, one
// transaction at a time with its retries, the link state of each device.
#include <algorithm>
#include <limits>

#include "Channel.h"
#include "HexText.h"

namespace poller {
namespace {

constexpr size_t kReplySize = 10;  // bytes of every reply
constexpr int kStopCheckMs = 100;  // longest wait without looking for a stop request
// The silence that ends the drain after a failed attempt: twice the configured time-out, so
// that a reply that overshoots it is still heard, or the effective one once late replies
// widened it, if that is longer; within these bounds.
constexpr int kMinQuietMs = 250;
constexpr int kMaxQuietMs = 2 * ReplyTimer::kCapMs;
// A line that never falls silent is given up on after this many quiet times.
constexpr int kDrainLimitQuiets = 3;
constexpr int kReopenEveryMs = 1000;  // how often a failed line is opened again
constexpr int kIdleRoundMs = 50;      // the shortest round of a channel without reads

}  // namespace

void Channel::CountDriverTime(Clock::time_point since) {
  driverNs_ +=
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since).count());
}

bool Channel::Stopping() {
  std::lock_guard<std::mutex> guard(mutex_);
  return stopping_;
}

void Channel::Pause(int milliseconds) {
  if (milliseconds <= 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping_; });
}

// Waits for the end of the round; a write queued meanwhile is made at once. A round that
// already took its time goes on without waiting (and without a system call for the wait).
void Channel::WaitForRoundEnd(Clock::time_point end) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (Clock::now() < end) wake_.wait_until(lock, end, [this] { return stopping_ || !writes_.empty(); });
      if (stopping_ || writes_.empty()) return;
    }
    RunPendingWrites();
  }
}

void Channel::TimeRound(Clock::time_point roundStart) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (lastRoundStart_ != Clock::time_point{}) {
    roundMicros_.push_back(std::chrono::duration_cast<std::chrono::microseconds>(roundStart - lastRoundStart_).count());
    if (roundMicros_.size() > kTimedRounds) roundMicros_.pop_front();
    ++roundsTimed_;
  }
  lastRoundStart_ = roundStart;
}

bool Channel::DueInRound(ReadCommand& read, Clock::time_point roundStart, uint64_t round) {
  if (read.everyMs > 0 && roundStart < read.dueAt) return false;
  bool shared;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    shared = read.ridesWhenShared && devices_.at(read.slot).answeredInRound == round;
  }
  // The next time counts from when it was due, so that a period keeps its length on average; a
  // read more than a period behind starts again from now.
  const auto every = std::chrono::milliseconds(read.everyMs);
  read.dueAt = read.dueAt + every > roundStart ? read.dueAt + every : roundStart + every;
  return !shared;
}

void Channel::Run() {
  while (!Stopping()) {
    const Clock::time_point roundStart = Clock::now();
    TimeRound(roundStart);
    uint64_t round;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      for (auto& [slot, device] : devices_) device.pollThisRound = device.link.PollThisRound();
      round = scans_ + 1;
    }
    for (ReadCommand& read : reads_) {
      RunPendingWrites();
      if (Stopping()) break;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!devices_.at(read.slot).pollThisRound) continue;
      }
      if (!DueInRound(read, roundStart, round)) continue;
      Transact(*read.command.Get(), read.slot, nullptr);
      {
        // A lost device is probed with one command per round it is polled in.
        std::lock_guard<std::mutex> guard(mutex_);
        Device& device = devices_.at(read.slot);
        if (device.link.Lost()) device.pollThisRound = false;
      }
      Pause(intervalMs_);
    }
    RunPendingWrites();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ++scans_;
    }
    const int roundMs = reads_.empty() ? std::max(config_.scanMs, kIdleRoundMs) : config_.scanMs;
    WaitForRoundEnd(roundStart + std::chrono::milliseconds(roundMs));
  }
}

void Channel::RunPendingWrites() {
  for (;;) {
    PendingWrite write{0, {}};
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (stopping_ || writes_.empty()) return;
      write = writes_.front();
      writes_.pop_front();
    }
    RunWrite(write);
  }
}

void Channel::RunWrite(const PendingWrite& write) {
  IntfPtr<KernelCommand> command = KernelCommand::Create(true);
  TagEntry& entry = tags_[static_cast<size_t>(write.tagIndex)];
  command->AddTag(entry.tag.Get());
  int32_t status;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    entry.tag->SetWriteValue(write.value);
    const Clock::time_point called = Clock::now();
    status = events_->BuildRequest(entry.tag.Get(), command.Get(), commands_.Get(), tagMgr_.Get());
    CountDriverTime(called);
    DeviceOf(entry.slot, entry.tag->DeviceLevel(0));
  }
  if (status != 0 || command->Request(0).empty()) {
    trace_.Note(Clock::now(), "no write request for " + entry.address);
    std::lock_guard<std::mutex> guard(mutex_);
    ++writesFailed_;
    return;
  }
  const bool done = Transact(*command.Get(), entry.slot, &write);
  std::lock_guard<std::mutex> guard(mutex_);
  ++(done ? writesDone_ : writesFailed_);
}

bool Channel::Transact(KernelCommand& command, int32_t slot, const PendingWrite* write) {
  std::vector<uint8_t> request;
  if (!HexToBytes(command.Request(0), &request) || request.empty()) {
    trace_.Failure(Clock::now(), slot, "request text is not hexadecimal");
    std::lock_guard<std::mutex> guard(mutex_);
    devices_.at(slot).link.Failed();
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    devices_.at(slot).configuredTimeoutMs = command.Timeout() > 0 ? command.Timeout() : Device::kDefaultTimeoutMs;
  }
  const int attempts = 1 + std::max(0, command.RetryCount());
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (Stopping()) return false;
    uint8_t reply[kReplySize];
    Exchange exchange = Send(request, slot, reply);
    if (exchange.outcome == Outcome::LineDown) {
      {
        std::lock_guard<std::mutex> guard(mutex_);
        Count(devices_.at(slot), exchange, attempt > 0);
      }
      Pause(kStopCheckMs);
      continue;
    }
    if (exchange.outcome == Outcome::Good && CheckAndDecode(command, slot, write, reply, exchange)) {
      std::lock_guard<std::mutex> guard(mutex_);
      Device& device = devices_.at(slot);
      // Only a first attempt's reply surely answers this request: a retry's may be the first one's.
      if (attempt == 0)
        device.timer.Sample(static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - exchange.sentAt).count()));
      Count(device, exchange, attempt > 0);
      device.link.Good();
      if (!write) device.answeredInRound = scans_ + 1;
      return true;
    }
    Drain(slot, exchange);
    std::lock_guard<std::mutex> guard(mutex_);
    Count(devices_.at(slot), exchange, attempt > 0);
  }
  std::lock_guard<std::mutex> guard(mutex_);
  devices_.at(slot).link.Failed();
  return false;
}

bool Channel::CheckAndDecode(KernelCommand& command, int32_t slot, const PendingWrite* write, const uint8_t* reply,
                             Exchange& exchange) {
  const plat::WideString text(BytesToHex(reply, kReplySize));
  std::lock_guard<std::mutex> guard(mutex_);
  int16_t complete = 0;
  int16_t corrupt = 0;
  const Clock::time_point called = Clock::now();
  const int32_t checked = events_->CheckResponse(text.Get(), &command, &complete, 0, &corrupt);
  CountDriverTime(called);
  if (checked != 0 || !complete || corrupt) {
    exchange.outcome = Outcome::Corrupt;
    return false;
  }
  if (write) tags_[static_cast<size_t>(write->tagIndex)].tag->SetWriteValue(write->value);
  const Clock::time_point decoding = Clock::now();
  const int32_t decoded = events_->DecodeResponse(text.Get(), &command);
  CountDriverTime(decoding);
  if (decoded != 0) {
    // A sound frame that does not answer this request (a write's reply without its echo):
    // the reply to an earlier request, come late.
    exchange.outcome = Outcome::Late;
    trace_.Failure(Clock::now(), slot, "reply does not answer this request");
    return false;
  }
  return true;
}

void Channel::Count(Device& device, const Exchange& exchange, bool retry) {
  if (exchange.outcome == Outcome::LineDown) {
    ++device.lineDown;
    return;
  }
  ++device.requests;
  if (retry) ++device.retries;
  device.strayBytes += static_cast<uint64_t>(exchange.stray);
  const Clock::time_point now = Clock::now();
  switch (exchange.outcome) {
    case Outcome::Good:
      ++device.good;
      return;
    case Outcome::Timeout:
      ++device.timeouts;
      trace_.Failure(now, device.slot, "timeout");
      return;
    case Outcome::Corrupt:
      ++device.checksumErrors;
      if (exchange.stray > 0) ++device.overlongReplies;  // bytes beyond its ten, right behind or in the drain
      trace_.Failure(now, device.slot,
                     exchange.received > static_cast<long>(kReplySize) ? "longer than a reply" : "checksum");
      return;
    case Outcome::Short:
      ++device.shortReplies;
      trace_.Failure(now, device.slot, "short reply " + std::to_string(exchange.received) + " bytes");
      return;
    case Outcome::Late:
      ++device.late;
      return;  // traced where it was found out
    case Outcome::LineDown:
      return;
  }
}

// One request and its reply. Input left from an earlier exchange is discarded first, so that
// a late reply is never taken for the answer to this request.
Channel::Exchange Channel::Send(const std::vector<uint8_t>& request, int32_t slot, uint8_t* reply) {
  Exchange exchange;
  if (!EnsureOpen()) return exchange;
  int waitMs;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    waitMs = devices_.at(slot).TimeoutMs();
  }
  line_.Flush();
  exchange.sentAt = Clock::now();
  const bool sent = line_.Write(request);
  if (sent) trace_.Sent(exchange.sentAt, request.data(), request.size());
  const long n = sent ? ReadFor(reply, kReplySize, waitMs) : -1;
  if (n < 0) {
    trace_.Note(Clock::now(), line_.Error());
    {
      std::lock_guard<std::mutex> guard(mutex_);
      lineError_ = line_.Error();
    }
    line_.Close();
    return exchange;
  }
  const Clock::time_point now = Clock::now();
  exchange.received = n;
  exchange.quietFrom = std::max(now, exchange.sentAt + std::chrono::milliseconds(waitMs));
  if (n > 0) trace_.Received(now, reply, static_cast<size_t>(n));
  if (n == 0) {
    exchange.outcome = Outcome::Timeout;
  } else if (n < static_cast<long>(kReplySize)) {
    exchange.outcome = Outcome::Short;
  } else {
    // Bytes right behind the ten make the frame longer than a reply: which ten of them would
    // answer the request cannot be told.
    uint8_t extra[1];
    const long more = line_.Read(extra, sizeof extra, 0, 0);
    exchange.outcome = more == 0 ? Outcome::Good : Outcome::Corrupt;
    if (more > 0) {
      exchange.received += more;
      exchange.stray += more;
      trace_.Received(Clock::now(), extra, sizeof extra);
    }
  }
  return exchange;
}

// Reads like Transport::Read, waiting up to waitMs for the first byte in slices, so that a
// stop request is seen within kStopCheckMs.
long Channel::ReadFor(uint8_t* buffer, size_t count, int waitMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int slice = static_cast<int>(std::clamp<long long>(left, 1, kStopCheckMs));
    const long n = line_.Read(buffer, count, slice, gapMs_);
    if (n != 0 || left <= kStopCheckMs || Stopping()) return n;
  }
}

int Channel::QuietMs(const Device& device) {
  return std::clamp(std::max(2 * device.configuredTimeoutMs, device.TimeoutMs()), kMinQuietMs, kMaxQuietMs);
}

void Channel::Drain(int32_t slot, Exchange& exchange) {
  const Clock::time_point started = Clock::now();
  bool heard = false;
  uint8_t junk[64];
  for (;;) {
    int quietMs;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      quietMs = QuietMs(devices_.at(slot));
    }
    const Clock::time_point end = std::min(exchange.quietFrom + std::chrono::milliseconds(quietMs),
                                           started + std::chrono::milliseconds(kDrainLimitQuiets * quietMs));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || Stopping()) return;
    // The first byte on its own, so that its time is known; the rest until the line pauses.
    long n = ReadFor(junk, 1, static_cast<int>(left));
    const Clock::time_point firstAt = Clock::now();
    if (n > 0) {
      const long rest = line_.Read(junk + 1, sizeof junk - 1, gapMs_, gapMs_);
      n = rest < 0 ? rest : n + rest;
    }
    if (n < 0) {
      trace_.Note(Clock::now(), line_.Error());
      std::lock_guard<std::mutex> guard(mutex_);
      lineError_ = line_.Error();
      line_.Close();
      exchange.outcome = Outcome::LineDown;
      return;
    }
    if (n == 0) continue;
    const Clock::time_point now = Clock::now();
    exchange.quietFrom = now;
    trace_.Received(now, junk, static_cast<size_t>(n));
    if (exchange.outcome == Outcome::Timeout && !heard) {
      // Nothing came in time, and now something comes: the reply is late. Its delay widens
      // the device's time-out, and with it this drain's quiet time.
      const auto afterMs = std::chrono::duration_cast<std::chrono::milliseconds>(firstAt - exchange.sentAt).count();
      exchange.outcome = Outcome::Late;
      std::lock_guard<std::mutex> guard(mutex_);
      devices_.at(slot).timer.Sample(static_cast<int>(afterMs));
      trace_.Failure(now, slot, "late reply after " + std::to_string(afterMs) + " ms, discarded");
    } else {
      exchange.stray += n;
      trace_.Failure(now, slot, std::to_string(n) + " bytes after a failed reply discarded");
    }
    heard = true;
  }
}

int Channel::AttemptLimitMs(const Device& device) const {
  // The first byte's wait, a reply whose every byte comes just inside the gap, the drain with
  // its last read running over by a gap, and the look for a stop.
  const int replyMs = device.TimeoutMs() + static_cast<int>(kReplySize + 1) * gapMs_;
  const int drainMs = kDrainLimitQuiets * QuietMs(device) + gapMs_;
  return std::max(replyMs + drainMs, kStopCheckMs) + kStopCheckMs;
}

int Channel::RoundLimitMs() const {
  long long total = 0;
  for (const ReadCommand& read : reads_) {
    total += static_cast<long long>(read.attempts) * AttemptLimitMs(devices_.at(read.slot)) + intervalMs_;
  }
  const int roundMs = reads_.empty() ? std::max(config_.scanMs, kIdleRoundMs) : config_.scanMs;
  return static_cast<int>(std::min<long long>(std::max<long long>(total, roundMs), std::numeric_limits<int>::max()));
}

bool Channel::EnsureOpen() {
  if (line_.IsOpen()) return true;
  const Clock::time_point now = Clock::now();
  if (now - lastOpenAttempt_ < std::chrono::milliseconds(kReopenEveryMs)) return false;
  lastOpenAttempt_ = now;
  const bool opened = line_.Open(config_.transport);
  trace_.Note(now, opened ? "line opened again" : line_.Error());
  std::lock_guard<std::mutex> guard(mutex_);
  lineError_ = opened ? std::string() : line_.Error();
  return opened;
}

}  // namespace poller
