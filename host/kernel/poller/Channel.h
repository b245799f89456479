// One polling channel of the reference kernel. A host defines it (ChannelConfig); the kernel's
// driver instance starts it with the driver's event object, which validates the tags and
// builds a command for each. A thread of the channel then runs the commands in turn over the
// transport, writes queued ahead of the reads, and keeps each device's link state and
// counters. The host reads the state, sets write values and queues writes from any thread.
// Time-outs in milliseconds.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChannelConfig.h"
#include "ChannelStatus.h"
#include "DeviceCounters.h"
#include "DeviceLink.h"
#include "FrameTrace.h"
#include "KernelComm.h"
#include "KernelCommand.h"
#include "KernelCommandList.h"
#include "KernelLogFile.h"
#include "KernelTag.h"
#include "KernelTagMgr.h"
#include "OwedReplies.h"
#include "ReplyTimer.h"
#include "Transport.h"
#include "kernel/events.h"

namespace poller {

class Channel {
 public:
  using Clock = std::chrono::steady_clock;

  Channel(int32_t id, ChannelConfig config);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  int32_t Id() const { return id_; }

  // Setup and stop (ChannelSetup.cpp).
  // Opens the transport, attaches the port and log objects to `events`, has every tag validated
  // and a command built for each, and starts polling. Answers kDone, or a ChannelStatus with the
  // reason in `error`. A channel starts once; define a new one to start again.
  int32_t Start(IProtocolEvents* events, std::string* error);
  // Stops the thread (joined) and closes the transport; the state stays readable. After Stop
  // the channel no longer calls the event object.
  void Stop();

  // Writes, asked from the host's own threads (ChannelWrite.cpp); they answer
  // kDone, or a ChannelStatus with the reason in `error`.
  // Stores the write value of the first configured tag with this address (decimal text).
  int32_t SetWriteValue(const std::string& address, const std::string& value, std::string* error);
  // Queues a write of tag `tagIndex` (its current write value) ahead of the reads.
  int32_t QueueWrite(int32_t tagIndex, std::string* error);

  // What the host reads from its own threads, and the reports (ChannelReport.cpp).
  // The current value of tag `tagIndex` as text: an integer, a real, 1 / 0, or empty.
  int32_t ReadValue(int32_t tagIndex, std::string* text, std::string* error) const;

  std::string StatusLine() const;
  std::string SnapshotJson() const;

 private:
  enum class LinkTag { None, Channel, Device };
  struct TagEntry {
    std::string address;
    IntfPtr<KernelTag> tag;
    bool accepted = false;
    LinkTag link = LinkTag::None;  // a link-status tag, answered from the link state
    int32_t slot = -1;             // the device slot the driver resolved
  };
  // A device's counters (as the snapshot reports them), its link, its reply timing and the
  // replies it may still owe.
  struct Device : kernel_report::DeviceCounters {
    Device(int32_t s, int32_t a, const ChannelConfig& c)
        : slot(s),
          address(a),
          link(c.lostAfter, std::chrono::milliseconds(c.probeMs), std::chrono::milliseconds(c.probeMaxMs)) {}
    int32_t slot;
    int32_t address;  // the instrument address the driver resolved
    DeviceLink link;
    static constexpr int32_t kDefaultTimeoutMs = 300;  // for a command without a time-out of its own
    int32_t configuredTimeoutMs = kDefaultTimeoutMs;   // the time-out of the device's last command
    ReplyTimer timer;
    OwedReplies owed;
    int64_t shortestUs = -1;                 // the shortest response of a reply that surely answered its request
    uint64_t inStep = 0;                     // replies that surely answered their request
    Clock::time_point heardAt{};             // its last sound reply, wherever it was heard
    KernelCommand* probe = nullptr;          // its first read: what a lost device is probed with
    bool readsDiffer = false;                // it has reads of more than one request
    std::vector<IntfPtr<KernelTag>> served;  // the kept tags of its instrument: what its replies fill
    uint64_t strayBytes = 0;                 // bytes heard beyond a reply's ten or after a failed reply
    uint64_t overlongReplies = 0;            // corrupt frames followed by stray bytes
    uint64_t answeredInRound = 0;            // the last round (counted from 1) in which a read of it was answered
    int32_t TimeoutMs() const { return timer.TimeoutMs(configuredTimeoutMs); }
    // Replies came late or near the time-out: the time-out is wider than configured.
    bool Widened() const { return TimeoutMs() > configuredTimeoutMs; }
    // Bytes in the window of its request that are no sound reply: taken for its own answer,
    // spoilt on the way, when they came `inTime` and it answers in time and owes nothing but
    // that request. From a device that answers late they may be anything, and its own reply may
    // still come; they still bound how late a sound reply of it heard later can be.
    void Spoilt(bool inTime) {
      if (inTime && !Widened() && !owed.AnyBeforeLast()) {
        owed.Answer();
      } else {
        owed.HeardSpoilt();
      }
    }
  };
  struct ReadCommand {
    IntfPtr<KernelCommand> command;
    int32_t slot;
    int32_t attempts;     // 1 + the command's retries
    int32_t everyMs = 0;  // its scan period, the shortest of its tags'; 0: every round
    // A read of live values only whose device has another read, scanned less often: skipped in
    // a round in which that one was answered, whose reply carries the same values.
    bool ridesWhenShared = false;
    Clock::time_point dueAt{};  // the first round starting from then sends it
    bool held = false;          // its device still owed a reply when its turn came: first in the next round
  };
  struct PendingWrite {
    int32_t tagIndex;
    plat::OwnedVariant value;
  };
  // What one attempt came to; each but Good and LineDown is a failed attempt.
  enum class Outcome { Good, Timeout, Corrupt, Short, Late, LineDown };
  // One request on the line: what came back and when.
  struct Exchange {
    Outcome outcome = Outcome::LineDown;
    long received = 0;
    long stray = 0;  // of them and of what the drain heard, the bytes that were no reply
    Clock::time_point sentAt{};
    Clock::time_point firstAt{};    // the first byte of the reply
    Clock::time_point quietFrom{};  // the time-out or the last byte, whichever is later
    bool answeredEarlier = false;   // a sound reply that answered an earlier, identical request
    bool spoilt = false;            // bytes of the device that were no sound reply came back
    int64_t strayUs = -1;           // a reply this soon after the request was taken for a stray
    int64_t usualUs = 0;            // the longest the device's replies took, as its timer suggested before
  };
  // The most bytes read as one burst: bytes that follow one another without a pause of a gap.
  static constexpr size_t kBurstBytes = 256;
  static constexpr int kIdleRoundMs = 50;  // the shortest round of a channel that sent nothing

  // Setup, on the starting thread (ChannelSetup.cpp).
  void SetLineTiming();
  void AttachObjects(IProtocolEvents* events);
  void ValidateTags();
  void BuildCommands();
  Device& DeviceOf(int32_t slot, int32_t address);  // under mutex_

  // The polling thread (ChannelPoll.cpp).
  void Run();
  // Whether the read goes in the round that started at `roundStart` (the round counted from 1);
  // a read it is left out of, it counts as done.
  bool DueInRound(ReadCommand& read, Clock::time_point roundStart, uint64_t round);
  // Keeps the time from the last round's start to `roundStart`.
  void TimeRound(Clock::time_point roundStart);
  // Answers whether a write was made.
  bool RunPendingWrites();
  void RunWrite(const PendingWrite& write);
  // One probe of each lost device whose probe is due, within the probes' share of the line.
  void RunProbes();
  // Sends the command's request, at most `attempts` times, and decodes a good reply; false when
  // every attempt failed. `write` names the write being made, if any.
  bool Transact(KernelCommand& command, int32_t slot, const PendingWrite* write, int attempts);
  // Decides the fate of a ten-byte reply with the driver; true when it was stored.
  bool CheckAndDecode(KernelCommand& command, int32_t slot, const PendingWrite* write, const uint8_t* reply,
                      Exchange& exchange);
  // Counts one finished exchange in its class; under mutex_.
  void Count(Device& device, const Exchange& exchange, bool retry);
  // Whether a transaction sending `request` may begin at the device now: it is not lost and owes
  // no reply that a reply to `request` could be taken for; under mutex_.
  bool MayStart(Device& device, const std::vector<uint8_t>& request, Clock::time_point now);
  bool EnsureOpen();
  bool Stopping();
  void Pause(int milliseconds);
  void WaitForRoundEnd(Clock::time_point end);
  // Adds the time since `since` to driverNs_; under mutex_.
  void CountDriverTime(Clock::time_point since);

  // The line (ChannelLine.cpp).
  // Sends one request and reads its reply into `burst`: Good (ten bytes, nothing after them, not
  // sooner than the device can answer), Timeout, Short, Corrupt (more than a reply), Late (a
  // reply sooner than its request can be answered) or LineDown. The driver checks a Good one.
  Exchange Send(const std::vector<uint8_t>& request, int32_t slot, uint8_t* burst);
  // Reads like Transport::Read, waiting up to waitMs for the first byte in slices, so that a
  // stop request is seen within kStopCheckMs.
  // Returns with the bytes that are in when the first ones come.
  long ReadFor(uint8_t* buffer, size_t count, int waitMs);
  // Reads the rest of a reply of which `got` bytes (fewer than ten) are in; answers how many are
  // in then, or -1.
  long ReadReplyRest(uint8_t* burst, long got);
  // Reads a burst: waits until `end` for a first byte, then takes bytes until the line pauses
  // for a gap (or kBurstBytes are in); 0 when nothing came, -1 when the line failed.
  long ReadBurst(uint8_t* burst, Clock::time_point end, Clock::time_point* firstAt);
  // Reads on in a burst of which `got` bytes are in; answers how many are in then, or -1.
  long ReadRest(uint8_t* burst, long got);
  // After a failed attempt: listens while something can still come, for the device's quiet
  // time from `exchange.quietFrom` (bounded), discarding what comes. A time-out whose reply
  // comes now becomes Late and teaches the device's timer.
  void Quiet(int32_t slot, Exchange& exchange);
  // Between exchanges: listens until `end` (or a stop, or a write queued), discarding what comes.
  void ListenUntil(Clock::time_point end);
  // Discards what came while no request was out, before the next one goes.
  bool TakeWaiting();
  // Bytes heard outside the reply they could answer: each reply-sized piece that is sound for a
  // device answers that device's oldest owed request (`sparing` keeps the last request of that
  // slot, whose own reply this cannot be), and its delay teaches the device's timer. Answers the
  // slot that claimed the first piece, or -1; under mutex_.
  int32_t Claim(const uint8_t* bytes, long size, Clock::time_point at, int32_t sparing);
  // Takes the line's failure: closes it and keeps the reason; the exchange ends LineDown.
  void LineFailed();
  // The device's quiet time after a failed attempt; under mutex_.
  int QuietMs(const Device& device) const;
  // How long after a request the device may still answer it; under mutex_.
  int HorizonMs(const Device& device) const;
  // How long the device's replies have taken, as its timer suggests, in µs; under mutex_.
  int64_t UsualUs(const Device& device) const;
  // The soonest a reply of the device can begin after a request of `requestBytes`, in µs;
  // under mutex_.
  int64_t FloorUs(const Device& device, size_t requestBytes) const;
  // The longest one attempt at a device can take, its quiet included; under mutex_.
  int AttemptLimitMs(const Device& device) const;
  // The longest one round can take when every attempt fails; under mutex_.
  int RoundLimitMs() const;

  // Report helpers (ChannelReport.cpp), under mutex_.
  bool ChannelUp() const;
  bool TagLink(const TagEntry& entry) const;

  const int32_t id_;
  const ChannelConfig config_;
  // The line's timing, from its speed (a converter's unsaid speed reckoned as 9600 baud).
  int gapMs_ = 20;          // the silence that ends a reply: 20 ms and three character times
  int charMs_ = 1;          // one character, rounded up
  int quietMs_ = 4;         // three and a half characters, rounded up: the quiet after a failure
  int64_t charUs_ = -1;     // one character at the line's known speed; -1 when it is not known
  int perByteReplies_ = 0;  // replies still read waking per byte after a late sleep (ReadReplyRest)

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  enum class State { Defined, Running, Stopped } state_ = State::Defined;
  bool stopping_ = false;
  Clock::time_point started_{};

  // Set up by Start, then touched by the polling thread; the values of tags and the devices'
  // state under mutex_.
  IProtocolEvents* events_ = nullptr;
  IntfPtr<KernelComm> comm_;
  IntfPtr<KernelLogFile> logFile_;
  IntfPtr<KernelTagMgr> tagMgr_;
  IntfPtr<KernelCommandList> commands_;
  std::vector<TagEntry> tags_;
  std::vector<ReadCommand> reads_;
  std::map<int32_t, Device> devices_;
  std::deque<PendingWrite> writes_;
  uint64_t writeSeq_ = 0;  // writes queued so far: a wait ends when one comes
  uint64_t writesDone_ = 0;
  uint64_t writesFailed_ = 0;
  uint64_t scans_ = 0;
  // The times of the last rounds, each from its start to the next one's, in µs (oldest first).
  static constexpr size_t kTimedRounds = 64;
  std::deque<int64_t> roundMicros_;
  uint64_t roundsTimed_ = 0;
  Clock::time_point lastRoundStart_{};
  uint64_t driverNs_ = 0;  // time spent inside the driver's callbacks while polling, in ns
  std::string logFileName_;
  std::string deviceName_;
  int32_t intervalMs_ = 0;
  std::string lineError_;  // the last transport failure, empty while the line works

  // Only the polling thread uses these after Start.
  transport::Transport line_;
  Clock::time_point lastOpenAttempt_{};
  Clock::time_point probeFreeAt_{};  // no probe before this: probes take a bounded share of the line
  FrameTrace trace_;
  std::thread worker_;
};

}  // namespace poller
