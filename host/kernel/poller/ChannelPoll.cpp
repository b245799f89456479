// The polling thread: rounds over the read commands, writes ahead of the reads, one
// transaction at a time with its retries, the link state of each device.
#include <algorithm>

#include "Channel.h"
#include "HexText.h"

namespace poller {
namespace {

constexpr size_t kReplySize = 10;           // bytes of every reply
constexpr int kDefaultTimeoutMs = 300;      // for a command without a time-out of its own
constexpr int kStopCheckMs = 100;           // longest wait without looking for a stop request
// How long the line is listened to after a failed reply, for the rest of a late one: the
// command's time-out, within these bounds.
constexpr int kMinDrainMs = 250;
constexpr int kMaxDrainMs = 1000;
constexpr int kDrainReads = 16;             // bounds the discarding of a babbling line
constexpr int kReopenEveryMs = 1000;        // how often a failed line is opened again
constexpr int kIdleRoundMs = 50;            // the shortest round of a channel without reads

}  // namespace

void Channel::CountDriverTime(Clock::time_point since) {
  driverNs_ += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since).count());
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

void Channel::Run() {
  while (!Stopping()) {
    const Clock::time_point roundStart = Clock::now();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      for (auto& [slot, device] : devices_) device.pollThisRound = device.link.PollThisRound();
    }
    for (ReadCommand& read : reads_) {
      RunPendingWrites();
      if (Stopping()) break;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!devices_.at(read.slot).pollThisRound) continue;
      }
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
  const int timeoutMs = command.Timeout() > 0 ? command.Timeout() : kDefaultTimeoutMs;
  const int attempts = 1 + std::max(0, command.RetryCount());
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (Stopping()) return false;
    if (attempt > 0) {
      std::lock_guard<std::mutex> guard(mutex_);
      ++devices_.at(slot).retries;
    }
    uint8_t reply[kReplySize];
    long received = 0;
    const Exchange outcome = Send(request, slot, timeoutMs, reply, &received);
    const Clock::time_point now = Clock::now();
    if (outcome == Exchange::LinkDown) {
      Pause(kStopCheckMs);
      continue;
    }
    if (outcome != Exchange::Reply) {
      std::lock_guard<std::mutex> guard(mutex_);
      Device& device = devices_.at(slot);
      if (outcome == Exchange::Timeout) {
        ++device.timeouts;
        trace_.Failure(now, slot, "timeout");
      } else {
        ++device.shortReplies;
        trace_.Failure(now, slot, "short reply " + std::to_string(received) + " bytes");
      }
      continue;
    }
    const plat::WideString text(BytesToHex(reply, kReplySize));
    std::lock_guard<std::mutex> guard(mutex_);
    Device& device = devices_.at(slot);
    int16_t complete = 0;
    int16_t corrupt = 0;
    const Clock::time_point called = Clock::now();
    const int32_t checked = events_->CheckResponse(text.Get(), &command, &complete, 0, &corrupt);
    CountDriverTime(called);
    if (checked != 0 || !complete || corrupt) {
      ++device.checksumErrors;
      trace_.Failure(now, slot, "checksum");
      continue;
    }
    if (write) tags_[static_cast<size_t>(write->tagIndex)].tag->SetWriteValue(write->value);
    const Clock::time_point decoding = Clock::now();
    events_->DecodeResponse(text.Get(), &command);
    CountDriverTime(decoding);
    MarkDecoded(command, write);
    ++device.good;
    device.link.Good();
    return true;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  devices_.at(slot).link.Failed();
  return false;
}

// One request and its reply. Input left from an earlier exchange is discarded first, so that
// a late reply is never taken for the answer to this request.
Channel::Exchange Channel::Send(const std::vector<uint8_t>& request, int32_t slot, int timeoutMs, uint8_t* reply,
                                long* received) {
  if (!EnsureOpen()) {
    std::lock_guard<std::mutex> guard(mutex_);
    ++devices_.at(slot).timeouts;
    return Exchange::LinkDown;
  }
  line_.Flush();
  const bool sent = line_.Write(request);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++devices_.at(slot).requests;
  }
  if (sent) trace_.Sent(Clock::now(), request.data(), request.size());
  const long n = sent ? ReadFor(reply, kReplySize, timeoutMs) : -1;
  if (n < 0) {
    trace_.Note(Clock::now(), line_.Error());
    {
      std::lock_guard<std::mutex> guard(mutex_);
      lineError_ = line_.Error();
      ++devices_.at(slot).timeouts;
    }
    line_.Close();
    return Exchange::LinkDown;
  }
  *received = n;
  if (n > 0) trace_.Received(Clock::now(), reply, static_cast<size_t>(n));
  if (n == static_cast<long>(kReplySize)) return Exchange::Reply;
  DrainLateBytes(slot, std::clamp(timeoutMs, kMinDrainMs, kMaxDrainMs));
  return n == 0 ? Exchange::Timeout : Exchange::Short;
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

// After a failed reply, waits for what the instrument may still send and throws it away.
void Channel::DrainLateBytes(int32_t slot, int waitMs) {
  uint8_t junk[64];
  for (int i = 0; i < kDrainReads; ++i) {
    const long n = ReadFor(junk, sizeof junk, waitMs);
    if (n <= 0) return;
    const Clock::time_point now = Clock::now();
    trace_.Received(now, junk, static_cast<size_t>(n));
    trace_.Failure(now, slot, "late reply of " + std::to_string(n) + " bytes discarded");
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

// Stamps the tags a decode refreshed: the written tag; or, for a read, every live-value tag of
// the instrument and the parameter tags the command carries.
void Channel::MarkDecoded(KernelCommand& command, const PendingWrite* write) {
  const Clock::time_point now = Clock::now();
  if (write) {
    TagEntry& entry = tags_[static_cast<size_t>(write->tagIndex)];
    entry.updated = true;
    entry.updatedAt = now;
    return;
  }
  constexpr int32_t kParm = 3;
  ITag* first = command.Tag(0);
  const int32_t address = first ? first->GetDeviceLevel(0) : -1;
  for (TagEntry& entry : tags_) {
    if (!entry.accepted || entry.link != LinkTag::None || entry.tag->DeviceLevel(0) != address) continue;
    bool carried = entry.tag->RegisterType() != kParm;
    for (int32_t i = 0; !carried && i < command.TagCount(); ++i) carried = command.Tag(i) == entry.tag.Get();
    if (!carried) continue;
    entry.updated = true;
    entry.updatedAt = now;
  }
}

}  // namespace poller
