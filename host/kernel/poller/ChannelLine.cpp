// The line under the polling thread: one request and its reply, the quiet after a failed
// attempt, listening between exchanges, and what the timing of each device allows.
//
// Timing rests on three facts of a master-slave line. A reply cannot begin before its request
// has reached the instrument, so one that comes sooner is a stray from an earlier request. An
// instrument answers in the order it was asked, so a reply answers the oldest request it owes.
// And a reply's checksum covers its instrument's address, so a reply heard where it does not
// belong tells whose it is. After a failed attempt the line goes on at once, to the same
// request or to another device; only a request for something else of the same device waits
// until the device can no longer answer the one before (OwedReplies).
#include <algorithm>
#include <limits>
#include <thread>

#include "Channel.h"
#include "HexText.h"

namespace poller {
namespace {

constexpr size_t kReplySize = 10;  // bytes of every reply
constexpr int kStopCheckMs = 100;  // longest wait without looking for a stop request
// A line that never falls silent is given up on after this many quiet times.
constexpr int kDrainLimitQuiets = 3;
// How long a device may still answer a request when no reply of it is heard: the widest
// time-out, twice.
constexpr int kUnknownLatenessMs = 2 * ReplyTimer::kCapMs;
// The replies a device's soonest response is learned from before it is trusted: the first ones
// may come slow (a line just opened, a busy machine).
constexpr uint64_t kFloorReplies = 8;
// How much sooner than its shortest response a reply may be seen, by the system's scheduling.
constexpr int64_t kJitterUs = 2000;
// A reply as quick as this is as quick as any device's usual ones, however quick they were.
constexpr int kUsualLeastMs = 5;
// How often a wait between exchanges looks for a write queued meanwhile.
constexpr int kListenSliceMs = 20;
// A sleep through a reply is late when it comes back more than two characters of the line (and
// at least this long) after it was due: a pause of the line inside it may have gone unseen. After
// a late one the line wakes per byte for this many replies before it sleeps through one again.
constexpr int64_t kLeastSleepSlackUs = 200;
constexpr int kPerByteAfterLateSleep = 1000;

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

long long MsBetween(Channel::Clock::time_point from, Channel::Clock::time_point to) {
  return duration_cast<milliseconds>(to - from).count();
}

}  // namespace

void Channel::LineFailed() {
  trace_.Note(Clock::now(), line_.Error());
  std::lock_guard<std::mutex> guard(mutex_);
  lineError_ = line_.Error();
  line_.Close();
}

// One request and its reply. What came while no request was out is discarded first, so that a
// late reply is never taken for the answer to this request.
Channel::Exchange Channel::Send(const std::vector<uint8_t>& request, int32_t slot, uint8_t* burst) {
  Exchange exchange;
  if (!EnsureOpen()) return exchange;
  if (!TakeWaiting()) {
    LineFailed();
    return exchange;
  }
  int waitMs;
  int64_t floorUs;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    Device& device = devices_.at(slot);
    waitMs = device.TimeoutMs();
    exchange.usualUs = UsualUs(device);
    floorUs = FloorUs(device, request.size());
    device.owed.Forget(Clock::now(), milliseconds(HorizonMs(device)));
  }
  exchange.sentAt = Clock::now();
  if (!line_.Write(request)) {
    LineFailed();
    return exchange;
  }
  trace_.Sent(exchange.sentAt, request.data(), request.size());
  {
    std::lock_guard<std::mutex> guard(mutex_);
    devices_.at(slot).owed.Sent(request, exchange.sentAt);
  }
  // The bytes in when the line wakes, whose time is the first byte's; the rest of the reply
  // after them.
  long n = ReadFor(burst, kReplySize, waitMs);
  exchange.firstAt = Clock::now();
  if (n > 0 && n < static_cast<long>(kReplySize)) n = ReadReplyRest(burst, n);
  if (n == static_cast<long>(kReplySize)) {
    // Bytes right behind the ten make the frame longer than a reply: which ten of them would
    // answer the request cannot be told. The rest of such a burst is read with it.
    const long more = line_.Read(burst + kReplySize, 1, 0, 0);
    n = more < 0 ? -1 : more > 0 ? ReadRest(burst, n + more) : n;
  }
  if (n < 0) {
    LineFailed();
    return exchange;
  }
  const Clock::time_point now = Clock::now();
  exchange.received = n;
  exchange.quietFrom = std::max(now, exchange.sentAt + milliseconds(waitMs));
  if (n == 0) {
    exchange.outcome = Outcome::Timeout;
    return exchange;
  }
  trace_.Received(now, burst, static_cast<size_t>(n));
  std::lock_guard<std::mutex> guard(mutex_);
  Device& device = devices_.at(slot);
  const int64_t afterUs = duration_cast<microseconds>(exchange.firstAt - exchange.sentAt).count();
  if (afterUs < floorUs) {
    // Sooner than the request could be answered: a reply to an earlier request, whatever its
    // checksum says. The device's requests in flight are out of step until it has settled.
    exchange.outcome = Outcome::Late;
    exchange.strayUs = afterUs;
    exchange.stray += n;
    Claim(burst, n, exchange.firstAt, slot);
    // The device settles first: its reply to this request may still come within the time-out.
    exchange.quietFrom = exchange.sentAt + milliseconds(waitMs);
    trace_.Failure(now, slot,
                   "a reply " + std::to_string(afterUs) + " us after the request, sooner than it can come, discarded");
    return exchange;
  }
  const bool inTime = afterUs <= exchange.usualUs;
  if (n < static_cast<long>(kReplySize)) {
    exchange.outcome = Outcome::Short;
    exchange.spoilt = true;
    device.Spoilt(inTime);
  } else if (n > static_cast<long>(kReplySize)) {
    exchange.outcome = Outcome::Corrupt;
    exchange.stray += n - static_cast<long>(kReplySize);
    // Replies run together (one come late ahead of this one) are told apart by their checksums;
    // noise around a reply is the device's spoilt answer.
    if (Claim(burst, n, exchange.firstAt, -1) < 0) {
      exchange.spoilt = true;
      device.Spoilt(inTime);
    }
  } else {
    exchange.outcome = Outcome::Good;
  }
  return exchange;
}

long Channel::ReadFor(uint8_t* buffer, size_t count, int waitMs) {
  const Clock::time_point deadline = Clock::now() + milliseconds(waitMs);
  for (;;) {
    const auto left = duration_cast<milliseconds>(deadline - Clock::now()).count();
    const int slice = static_cast<int>(std::clamp<long long>(left, 1, kStopCheckMs));
    const long n = line_.Read(buffer, count, slice, 0);
    if (n != 0 || left <= kStopCheckMs || Stopping()) return n;
  }
}

// At the line's pace the rest of a reply comes a character time per byte. The thread sleeps
// until the last byte is due and takes the bytes together: two wake-ups for a reply instead of
// one per byte. It sleeps less than the silence that ends a reply, and that silence is reckoned
// from the last byte it saw, so a reply cut short is told as before. Where a sleep comes back
// late (a busy machine, a system timer of coarse steps), the line wakes per byte for a while.
long Channel::ReadReplyRest(uint8_t* burst, long got) {
  const long missing = static_cast<long>(kReplySize) - got;
  const Clock::time_point lastSeen = Clock::now();
  if (charUs_ > 0 && missing > 1 && perByteReplies_ == 0) {
    const microseconds planned((std::min<int64_t>((missing - 1) * charUs_, int64_t{gapMs_} * 1000 / 2)));
    std::this_thread::sleep_for(planned);
    const microseconds slack(std::max(2 * charUs_, kLeastSleepSlackUs));
    if (Clock::now() - lastSeen > planned + slack) perByteReplies_ = kPerByteAfterLateSleep;
  } else if (perByteReplies_ > 0) {
    --perByteReplies_;
  }
  const int firstMs = std::max(0, gapMs_ - static_cast<int>(MsBetween(lastSeen, Clock::now())));
  const long rest = line_.Read(burst + got, static_cast<size_t>(missing), firstMs, gapMs_);
  return rest < 0 ? rest : got + rest;
}

long Channel::ReadBurst(uint8_t* burst, Clock::time_point end, Clock::time_point* firstAt) {
  long got = 0;
  const auto left = duration_cast<milliseconds>(end - Clock::now()).count();
  if (left > 0) {
    got = ReadFor(burst, 1, static_cast<int>(left));
  } else {
    got = line_.Read(burst, 1, 0, 0);
  }
  *firstAt = Clock::now();
  return got <= 0 ? got : ReadRest(burst, got);
}

// A burst at the line's pace takes a character per byte; it ends where the line pauses.
long Channel::ReadRest(uint8_t* burst, long got) {
  const Clock::time_point deadline = Clock::now() + milliseconds(gapMs_ + static_cast<int>(kBurstBytes) * charMs_);
  while (got < static_cast<long>(kBurstBytes) && Clock::now() < deadline) {
    const long n = line_.Read(burst + got, kBurstBytes - static_cast<size_t>(got), gapMs_, 0);
    if (n < 0) return n;
    if (n == 0) break;
    got += n;
  }
  return got;
}

void Channel::Quiet(int32_t slot, Exchange& exchange) {
  // A line that keeps talking is given up on a few quiet times after the quiet began.
  const Clock::time_point started = std::max(Clock::now(), exchange.quietFrom);
  uint8_t burst[kBurstBytes];
  bool heard = false;  // a sound reply of the device came in the quiet
  // A stray that no reply of the device followed was this request's own after all: the request
  // is answered (when the stray came as quickly as the device's replies have come), and the
  // soonest the device can answer is learned anew from it.
  const auto settle = [&] {
    if (exchange.strayUs < 0 || heard) return;
    std::lock_guard<std::mutex> guard(mutex_);
    Device& device = devices_.at(slot);
    // Only a reply as quick as the device's replies have been can be taken for this request's
    // own; from a device that has grown slow its own reply may yet come, after the quiet.
    if (exchange.strayUs <= exchange.usualUs) device.owed.Answer();
    device.shortestUs = device.shortestUs < 0 ? exchange.strayUs : std::min(device.shortestUs, exchange.strayUs);
  };
  for (;;) {
    int quietMs;
    bool owed;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      const Device& device = devices_.at(slot);
      // A device that has just answered, spoilt, was heard: a late device's longer quiet is for
      // a reply that has not come yet.
      quietMs = exchange.spoilt ? quietMs_ : QuietMs(device);
      owed = device.owed.Any();
    }
    const Clock::time_point end =
        std::min(exchange.quietFrom + milliseconds(quietMs), started + milliseconds(kDrainLimitQuiets * quietMs));
    // Once the device owes nothing, no more can come from it.
    if (!owed || Clock::now() >= end || Stopping()) {
      settle();
      return;
    }
    Clock::time_point firstAt;
    const long n = ReadBurst(burst, end, &firstAt);
    if (n < 0) {
      LineFailed();
      exchange.outcome = Outcome::LineDown;
      return;
    }
    if (n == 0) continue;
    const Clock::time_point now = Clock::now();
    exchange.quietFrom = now;
    trace_.Received(now, burst, static_cast<size_t>(n));
    std::lock_guard<std::mutex> guard(mutex_);
    const int32_t whose = Claim(burst, n, firstAt, -1);
    heard = heard || whose == slot;
    if (whose == slot && exchange.outcome == Outcome::Timeout) {
      // Nothing came in time, and now its reply comes: late. Its delay widened the device's
      // time-out (Claim), and with it this quiet.
      exchange.outcome = Outcome::Late;
      trace_.Failure(now, slot,
                     "late reply after " + std::to_string(MsBetween(exchange.sentAt, firstAt)) + " ms, discarded");
    } else if (whose != slot) {
      exchange.stray += n;
      trace_.Failure(now, slot, std::to_string(n) + " bytes after a failed reply discarded");
    }
  }
}

void Channel::ListenUntil(Clock::time_point end) {
  uint64_t writes;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    writes = writeSeq_;
  }
  uint8_t burst[kBurstBytes];
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= end) return;
    if (!line_.IsOpen()) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_until(lock, end, [&] { return stopping_ || writeSeq_ != writes; });
      return;
    }
    Clock::time_point firstAt;
    const long n = ReadBurst(burst, std::min(end, now + milliseconds(kListenSliceMs)), &firstAt);
    if (n < 0) {
      LineFailed();
      return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    if (n > 0) {
      trace_.Received(Clock::now(), burst, static_cast<size_t>(n));
      const int32_t whose = Claim(burst, n, firstAt, -1);
      trace_.Note(Clock::now(), std::to_string(n) + " bytes between requests discarded" +
                                    (whose >= 0 ? ": a late reply of device " + std::to_string(whose) : ""));
    }
    if (stopping_ || writeSeq_ != writes) return;
  }
}

bool Channel::TakeWaiting() {
  uint8_t burst[kBurstBytes];
  long n = line_.Read(burst, sizeof burst, 0, 0);
  if (n > 0) n = ReadRest(burst, n);  // a burst under way is taken whole
  if (n < 0) return false;
  if (n == 0) return true;  // nothing was waiting: nothing to discard
  {
    const Clock::time_point now = Clock::now();
    trace_.Received(now, burst, static_cast<size_t>(n));
    std::lock_guard<std::mutex> guard(mutex_);
    const int32_t whose = Claim(burst, n, now, -1);
    trace_.Note(now, std::to_string(n) + " bytes before a request discarded" +
                         (whose >= 0 ? ": a late reply of device " + std::to_string(whose) : ""));
  }
  return line_.Flush();
}

int32_t Channel::Claim(const uint8_t* bytes, long size, Clock::time_point at, int32_t sparing) {
  if (size <= 0 || size % static_cast<long>(kReplySize) != 0) return -1;
  int32_t first = -1;
  for (long offset = 0; offset < size; offset += static_cast<long>(kReplySize)) {
    const plat::WideString text(BytesToHex(bytes + offset, kReplySize));
    for (auto& [slot, device] : devices_) {
      if (!device.probe) continue;
      int16_t complete = 0;
      int16_t corrupt = 0;
      const Clock::time_point called = Clock::now();
      const int32_t checked = events_->CheckResponse(text.Get(), device.probe, &complete, 0, &corrupt);
      CountDriverTime(called);
      if (checked != 0 || !complete || corrupt) continue;
      if (first < 0 && offset == 0) first = slot;
      device.heardAt = at;
      // Its delay counts from the oldest request it can answer: a device that has answered, even
      // spoilt, since its oldest request owed cannot be that late.
      if (const std::optional<Clock::time_point> asked = device.owed.Answer(slot == sparing)) {
        device.timer.Sample(static_cast<int>(MsBetween(*asked, at)));
      }
      break;
    }
  }
  return first;
}

int Channel::QuietMs(const Device& device) const { return device.Widened() ? device.TimeoutMs() : quietMs_; }

// A device that did not answer may be dead, or late by any amount, whatever it did before: its
// requests are owed for a long while, unless a reply of it is heard sooner.
int Channel::HorizonMs(const Device&) const { return kUnknownLatenessMs; }

int64_t Channel::UsualUs(const Device& device) const {
  return 1000LL * std::max(device.timer.EstimateMs(), kUsualLeastMs);
}

int64_t Channel::FloorUs(const Device& device, size_t requestBytes) const {
  if (device.inStep < kFloorReplies) return 0;
  // Three quarters of the shortest response, less what scheduling may shift a reply by: on a
  // link that answers within a millisecond (a pseudo-terminal) nothing is too soon.
  const int64_t learned = std::max<int64_t>(0, device.shortestUs * 3 / 4 - kJitterUs);
  return charUs_ < 0 ? learned : std::min(learned, static_cast<int64_t>(requestBytes) * charUs_);
}

int Channel::AttemptLimitMs(const Device& device) const {
  // The first byte's wait and a reply whose every byte comes just inside the gap; a burst
  // longer than a reply at the line's pace; the quiet with its last burst; the look for a stop.
  const int burstMs = gapMs_ + static_cast<int>(kBurstBytes) * charMs_;
  const int replyMs = device.TimeoutMs() + static_cast<int>(kReplySize + 1) * gapMs_ + burstMs;
  const int quietMs = kDrainLimitQuiets * QuietMs(device) + burstMs;
  return std::max(replyMs + quietMs, kStopCheckMs) + kStopCheckMs;
}

int Channel::RoundLimitMs() const {
  long long total = 0;
  for (const ReadCommand& read : reads_) {
    total += static_cast<long long>(read.attempts) * AttemptLimitMs(devices_.at(read.slot)) + intervalMs_;
  }
  // And one probe of each lost device.
  for (const auto& [slot, device] : devices_) {
    if (device.link.Lost() && device.probe) total += AttemptLimitMs(device);
  }
  const int roundMs = std::max(config_.scanMs, kIdleRoundMs);
  return static_cast<int>(std::min<long long>(std::max<long long>(total, roundMs), std::numeric_limits<int>::max()));
}

}  // namespace poller
