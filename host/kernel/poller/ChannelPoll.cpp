// The polling thread: rounds over the read commands, writes ahead of the reads, one
// transaction at a time with its retries, the link state of each device and the probes of the
// lost ones.
#include <algorithm>
#include <limits>

#include "Channel.h"
#include "HexText.h"

namespace poller {
namespace {

constexpr size_t kReplySize = 10;     // bytes of every reply
constexpr int kStopCheckMs = 100;     // longest wait without looking for a stop request
constexpr int kReopenEveryMs = 1000;  // how often a failed line is opened again
// Probes of lost devices take at most one part in this many of the line's time: after a probe
// the next one waits nine times as long as it took.
constexpr int kProbeShareParts = 10;

// A reply that answered an earlier identical request teaches its device's timer a delay of at
// most this many configured time-outs.
constexpr int kAmbiguousLateTimeouts = 4;

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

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

// Waits for the end of the round, listening on the line; a write queued meanwhile is made at
// once. A round that already took its time goes on without waiting.
void Channel::WaitForRoundEnd(Clock::time_point end) {
  while (!Stopping()) {
    if (RunPendingWrites()) continue;
    if (Clock::now() >= end) return;
    ListenUntil(end);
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
  std::vector<size_t> order;
  while (!Stopping()) {
    const Clock::time_point roundStart = Clock::now();
    TimeRound(roundStart);
    uint64_t round;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      round = scans_ + 1;
    }
    // Reads held in the last round go first, so that a device whose first read keeps failing
    // does not keep its other reads from their turn.
    order.clear();
    for (size_t i = 0; i < reads_.size(); ++i) {
      if (reads_[i].held) order.push_back(i);
    }
    for (size_t i = 0; i < reads_.size(); ++i) {
      if (!reads_[i].held) order.push_back(i);
    }
    bool sent = false;
    for (size_t index : order) {
      ReadCommand& read = reads_[index];
      RunPendingWrites();
      if (Stopping()) break;
      std::vector<uint8_t> request;
      HexToBytes(read.command->Request(0), &request);
      {
        std::lock_guard<std::mutex> guard(mutex_);
        Device& device = devices_.at(read.slot);
        read.held = !device.link.Lost() && !MayStart(device, request, Clock::now());
        if (read.held || device.link.Lost()) continue;
      }
      if (!DueInRound(read, roundStart, round)) continue;
      Transact(*read.command.Get(), read.slot, nullptr, read.attempts);
      sent = true;
      Pause(intervalMs_);
    }
    RunProbes();
    RunPendingWrites();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ++scans_;
    }
    const int roundMs = sent ? config_.scanMs : std::max(config_.scanMs, kIdleRoundMs);
    WaitForRoundEnd(roundStart + std::chrono::milliseconds(roundMs));
  }
}

bool Channel::MayStart(Device& device, const std::vector<uint8_t>& request, Clock::time_point now) {
  if (device.link.Lost()) return false;
  device.owed.Forget(now, milliseconds(HorizonMs(device)));
  if (!device.owed.Any()) return true;
  if (device.owed.AnyOtherThan(request)) return false;
  // The same request again: any late reply answers it alike. A device with other reads waiting
  // is asked it only while it may be dead (not heard since its oldest request owed), so that a
  // dead device is found lost soon; one heard meanwhile answers late, and gets no new request
  // until it has caught up and its other reads have had their turn.
  return !device.readsDiffer || device.heardAt < *device.owed.Oldest();
}

void Channel::RunProbes() {
  for (auto& [slot, device] : devices_) {
    KernelCommand* probe = nullptr;
    std::vector<uint8_t> request;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      const Clock::time_point now = Clock::now();
      if (stopping_ || !device.link.Lost() || !device.probe || now < device.link.NextProbe() || now < probeFreeAt_) {
        continue;
      }
      HexToBytes(device.probe->Request(0), &request);
      device.owed.Forget(now, milliseconds(HorizonMs(device)));
      if (device.owed.AnyOtherThan(request)) continue;  // a reply to another request may still come
      probe = device.probe;
    }
    const Clock::time_point started = Clock::now();
    Transact(*probe, slot, nullptr, 1);
    const Clock::time_point ended = Clock::now();
    std::lock_guard<std::mutex> guard(mutex_);
    probeFreeAt_ = ended + (kProbeShareParts - 1) * (ended - started);
  }
}

// Writes go at once, in the order they were queued, whatever their device owes: only a reply
// that echoes the written value confirms a write, so a late reply to a read cannot.
bool Channel::RunPendingWrites() {
  bool ran = false;
  for (;;) {
    PendingWrite write{0, {}};
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (stopping_ || writes_.empty()) return ran;
      write = writes_.front();
      writes_.pop_front();
    }
    RunWrite(write);
    ran = true;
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
  const bool done = Transact(*command.Get(), entry.slot, &write, 1 + std::max(0, command->RetryCount()));
  std::lock_guard<std::mutex> guard(mutex_);
  ++(done ? writesDone_ : writesFailed_);
}

bool Channel::Transact(KernelCommand& command, int32_t slot, const PendingWrite* write, int attempts) {
  std::vector<uint8_t> request;
  if (!HexToBytes(command.Request(0), &request) || request.empty()) {
    trace_.Failure(Clock::now(), slot, "request text is not hexadecimal");
    std::lock_guard<std::mutex> guard(mutex_);
    devices_.at(slot).link.Failed(Clock::now());
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    devices_.at(slot).configuredTimeoutMs = command.Timeout() > 0 ? command.Timeout() : Device::kDefaultTimeoutMs;
  }
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (Stopping()) return false;
    uint8_t burst[kBurstBytes];
    Exchange exchange = Send(request, slot, burst);
    if (exchange.outcome == Outcome::LineDown) {
      {
        std::lock_guard<std::mutex> guard(mutex_);
        Count(devices_.at(slot), exchange, attempt > 0);
      }
      Pause(kStopCheckMs);
      continue;
    }
    if (exchange.outcome == Outcome::Good && CheckAndDecode(command, slot, write, burst, exchange)) {
      std::unique_lock<std::mutex> lock(mutex_);
      Device& device = devices_.at(slot);
      if (exchange.answeredEarlier) {
        // The same request asked earlier was answered late: the values are the ones asked for,
        // and this request's own reply may still come. The device settles before its next: its
        // reply is listened for, and until it is heard (or too old) nothing else is asked of it.
        exchange.outcome = Outcome::Late;
        trace_.Failure(Clock::now(), slot, "reply to an earlier identical request, stored");
        exchange.quietFrom = exchange.sentAt + milliseconds(device.TimeoutMs());
      } else {
        const auto response = exchange.firstAt - exchange.sentAt;
        device.timer.Sample(static_cast<int>(duration_cast<milliseconds>(response).count()));
        const int64_t us = duration_cast<microseconds>(response).count();
        device.shortestUs = device.shortestUs < 0 ? us : std::min(device.shortestUs, us);
        ++device.inStep;
      }
      device.link.Good();
      if (!write) device.answeredInRound = scans_ + 1;
      if (exchange.answeredEarlier) {
        lock.unlock();
        Quiet(slot, exchange);
        lock.lock();
      }
      Count(device, exchange, attempt > 0);
      return true;
    }
    Quiet(slot, exchange);
    std::lock_guard<std::mutex> guard(mutex_);
    Count(devices_.at(slot), exchange, attempt > 0);
  }
  std::lock_guard<std::mutex> guard(mutex_);
  devices_.at(slot).link.Failed(Clock::now());
  return false;
}

bool Channel::CheckAndDecode(KernelCommand& command, int32_t slot, const PendingWrite* write, const uint8_t* reply,
                             Exchange& exchange) {
  const plat::WideString text(BytesToHex(reply, kReplySize));
  std::lock_guard<std::mutex> guard(mutex_);
  Device& device = devices_.at(slot);
  int16_t complete = 0;
  int16_t corrupt = 0;
  const Clock::time_point called = Clock::now();
  const int32_t checked = events_->CheckResponse(text.Get(), &command, &complete, 0, &corrupt);
  CountDriverTime(called);
  if (checked != 0 || !complete || corrupt) {
    exchange.outcome = Outcome::Corrupt;
    // Another device's reply come late, or this one's spoilt on the way.
    const bool inTime = duration_cast<microseconds>(exchange.firstAt - exchange.sentAt).count() <= exchange.usualUs;
    if (Claim(reply, kReplySize, exchange.firstAt, -1) < 0) {
      exchange.spoilt = true;
      device.Spoilt(inTime);
    }
    return false;
  }
  // A sound reply of this device answers its oldest request owed: this one, or an earlier one
  // asked the same (only such a request goes out while a reply is owed).
  exchange.answeredEarlier = device.owed.AnyBeforeLast();
  device.heardAt = exchange.firstAt;
  if (exchange.answeredEarlier) {
    // As late as its oldest request owed, or in time for this one: the reply cannot tell. The
    // delay teaches the timer only up to a few time-outs, since a device back from silence
    // answers the request of the moment; one that is later still is heard where its replies
    // do not belong.
    if (const std::optional<Clock::time_point> asked = device.owed.Answer()) {
      const long long lateMs = duration_cast<milliseconds>(exchange.firstAt - *asked).count();
      device.timer.Sample(
          static_cast<int>(std::min<long long>(lateMs, kAmbiguousLateTimeouts * device.configuredTimeoutMs)));
    }
  }
  if (write) tags_[static_cast<size_t>(write->tagIndex)].tag->SetWriteValue(write->value);
  const Clock::time_point decoding = Clock::now();
  tagMgr_->Show(&device.served);
  const int32_t decoded = events_->DecodeResponse(text.Get(), &command);
  tagMgr_->Show(nullptr);
  CountDriverTime(decoding);
  if (decoded != 0) {
    // A sound frame that does not answer this request (a write's reply without its echo):
    // the reply to an earlier request, come late; this one's own may still come.
    exchange.outcome = Outcome::Late;
    trace_.Failure(Clock::now(), slot, "reply does not answer this request");
    return false;
  }
  if (!exchange.answeredEarlier) device.owed.Answer();  // this request's own reply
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
      if (exchange.stray > 0) ++device.overlongReplies;  // bytes beyond its ten, right behind or in the quiet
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
