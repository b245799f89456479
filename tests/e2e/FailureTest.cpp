// What a failure costs and what it may never do: a failed attempt waits the time-out and the
// quiet after it and no more is asked of the line; a stray that comes sooner than its request
// can be answered is discarded; a lost device is probed once at a time on a clock that backs
// off, and comes back when it answers; a late device, however late, never gives a parameter
// tag another parameter's value; stray bytes between exchanges spoil nothing; and a line that
// never falls silent keeps every round within the bound the kernel reports.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "EndToEnd.h"

using nlohmann::json;

namespace {

int Count(const json& device, const char* counter) { return device.at(counter).get<int>(); }

// The quiet after a failed attempt on a 9600-baud line: three and a half characters of ten bits,
// rounded up to whole milliseconds, as the README gives it.
constexpr int kQuietMs = 4;

// The widest effective time-out of a device, however late its replies came.
constexpr int kWidestTimeoutMs = 5000;

// One request of the trace: when it went out and whether any byte came back before the next.
struct Request {
  int ms;
  bool answered;
  int nextMs;         // when the next request on the line went out; -1 for the last
  size_t replyBytes;  // the bytes of the first burst that came back; 0 when none
};

// The requests to the instrument at `address` in a frame trace, in order.
std::vector<Request> RequestsTo(const std::string& trace, int address) {
  char mark[8];
  std::snprintf(mark, sizeof mark, ">> %02X", 0x80 + address);
  std::vector<Request> requests;
  Request* open = nullptr;  // the last request of `address`, until the next request on the line
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int ms = 0;
    std::string direction;
    if (!(fields >> ms >> direction)) continue;
    if (direction == "<<" && open && !open->answered) {
      open->answered = true;
      for (std::string byte; fields >> byte;) ++open->replyBytes;
    }
    if (direction != ">>") continue;
    if (open) open->nextMs = ms;
    open = nullptr;
    if (line.find(mark) != std::string::npos) {
      requests.push_back({ms, false, -1, 0});
      open = &requests.back();
    }
  }
  return requests;
}

}  // namespace

class Failure : public EndToEnd {
 protected:
  void StartTraced(const std::vector<std::string>& tags, json extra) {
    std::filesystem::remove_all(traceDir_);
    std::filesystem::create_directories(traceDir_);
    extra["trace"] = true;
    extra["traceDir"] = traceDir_;
    Start(tags, extra);
  }
  // The trace, read once the channel has stopped.
  std::string StoppedTrace() {
    const std::string name = Snapshot().at("logFile");
    Stop();
    std::ifstream log(traceDir_ + "/" + name);
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
  }
  // Every snapshot on the way: each parameter tag shows its own parameter's value, or none.
  std::function<bool(const json&)> RightValues(std::map<std::string, int> values,
                                               std::function<bool(const json&)> until) {
    return [values, until](const json& s) {
      for (const auto& [address, value] : values) {
        const json& shown = TagOf(s, address).at("value");
        if (!shown.is_null() && shown != value) {
          ADD_FAILURE() << address << " shows " << shown << " instead of " << value << ": " << s.dump();
        }
      }
      return until(s);
    };
  }
};

TEST_F(Failure, AFailedAttemptWaitsTheTimeOutAndTheQuietThenTheLineGoesOn) {
  SetFault(2, "silent");
  StartTraced({"PV1:0", "PV2:0"}, {{"lostAfter", 1000}});
  ASSERT_TRUE(WaitFor([](const json& s) { return Count(DeviceOf(s, 2), "timeouts") >= 6; }));
  const std::vector<Request> requests = RequestsTo(StoppedTrace(), 2);
  int failed = 0;
  for (const Request& r : requests) {
    if (r.answered || r.nextMs < 0) continue;
    ++failed;
    // The trace's own times: no later request can go before the time-out and the quiet.
    EXPECT_GE(r.nextMs - r.ms, kTimeoutMs + kQuietMs) << "request at " << r.ms << " ms";
  }
  EXPECT_GE(failed, 5);
}

TEST_F(Failure, AStrayThatComesSoonerThanItsRequestCanBeAnsweredIsDiscardedAndCountedLate) {
  // Instrument 2 answers after 30 ms from the start, which the kernel learns as the soonest it
  // can; then every request of it first gets a sound reply of its other parameter at once.
  std::string error;
  ASSERT_TRUE(line_->SetTcpParameter(2, 25, 225, &error)) << error;
  ASSERT_TRUE(line_->SetTcpParameter(2, 26, 226, &error)) << error;
  ASSERT_TRUE(line_->SetTcpFault(2, "slow:30", &error)) << error;
  StartTraced({"PARM2:25", "PV1:0"}, {{"transport", line_->TcpTransport()}, {"lostAfter", 1000}});
  const auto right = [&](std::function<bool(const json&)> until) { return RightValues({{"PARM2:25", 225}}, until); };
  // Enough replies in time for the kernel to trust the soonest it has seen.
  ASSERT_TRUE(WaitFor(right([](const json& s) { return Count(DeviceOf(s, 2), "good") >= 10; })));

  ASSERT_TRUE(line_->SetTcpFault(2, "early-stray", &error)) << error;
  ASSERT_TRUE(WaitFor(right([](const json& s) { return Count(DeviceOf(s, 2), "late") >= 1; })));
  const json first = Snapshot();
  ASSERT_TRUE(WaitFor(
      right([&](const json& s) { return Count(DeviceOf(s, 2), "late") >= Count(DeviceOf(first, 2), "late") + 6; })));
  const json later = Snapshot();
  for (const char* counter : {"good", "timeouts", "checksumErrors", "shortReplies"}) {
    EXPECT_EQ(DeviceOf(later, 2).at(counter), DeviceOf(first, 2).at(counter)) << counter;
  }
  EXPECT_GE(TagOf(later, "PARM2:25").at("ageMs").get<int>(), TagOf(first, "PARM2:25").at("ageMs").get<int>())
      << "a reply after a stray was stored";
  EXPECT_NE(StoppedTrace().find("sooner than it can come, discarded"), std::string::npos);
}

TEST_F(Failure, ADeviceThatAnswersSoonerThanEverBeforeIsTrustedAgainAfterOneAttempt) {
  // Learned at 30 ms, then answering at once: the first such reply is taken for a stray; no
  // other reply follows it, so the soonest the device can answer is learned anew.
  std::string error;
  ASSERT_TRUE(line_->SetTcpFault(2, "slow:30", &error)) << error;
  Start({"PARM2:25", "PV1:0"}, {{"transport", line_->TcpTransport()}, {"lostAfter", 1000}});
  ASSERT_TRUE(WaitFor([](const json& s) { return Count(DeviceOf(s, 2), "good") >= 10; }));
  ASSERT_TRUE(line_->SetTcpFault(2, "none", &error)) << error;
  const json quick = Snapshot();
  ASSERT_TRUE(
      WaitFor([&](const json& s) { return Count(DeviceOf(s, 2), "good") >= Count(DeviceOf(quick, 2), "good") + 10; }));
  EXPECT_LE(Count(DeviceOf(Snapshot(), 2), "late"), Count(DeviceOf(quick, 2), "late") + 2);
}

TEST_F(Failure, ALostDeviceIsProbedOnceAtATimeOnItsClockAndComesBackWhenItAnswers) {
  constexpr int kFirstProbeMs = 400;
  constexpr int kLongestProbeMs = 1600;
  timeoutMs_ = 50;
  StartTraced({"PV1:0", "PV2:0", "DEVICELINK2:"},
              {{"lostAfter", 2}, {"probeMs", kFirstProbeMs}, {"probeMaxMs", kLongestProbeMs}});
  ASSERT_TRUE(WaitFor([](const json& s) { return Count(DeviceOf(s, 2), "good") >= 2; }));
  EXPECT_TRUE(DeviceOf(Snapshot(), 2).at("nextProbeMs").is_null()) << "a device that answers is not probed";

  SetFault(2, "silent");
  ASSERT_TRUE(WaitFor([](const json& s) { return !DeviceOf(s, 2).at("nextProbeMs").is_null(); }));
  const json lost = Snapshot();
  EXPECT_EQ(TagOf(lost, "DEVICELINK2:").at("value"), false);
  EXPECT_LE(DeviceOf(lost, 2).at("nextProbeMs").get<int>(), kFirstProbeMs);
  // Four probes: 400, 800, 1600 and 1600 ms apart.
  ASSERT_TRUE(WaitFor(
      [&](const json& s) { return Count(DeviceOf(s, 2), "requests") >= Count(DeviceOf(lost, 2), "requests") + 4; }));
  const json probing = Snapshot();
  EXPECT_EQ(DeviceOf(probing, 2).at("retries"), DeviceOf(lost, 2).at("retries")) << "a probe was retried";
  EXPECT_LE(DeviceOf(probing, 2).at("nextProbeMs").get<int>(), kLongestProbeMs);
  EXPECT_GE(Count(DeviceOf(probing, 1), "good"), Count(DeviceOf(lost, 1), "good") + 10) << "the other lost its pace";

  SetFault(2, "none");
  ASSERT_TRUE(WaitFor([](const json& s) { return TagOf(s, "DEVICELINK2:").at("value") == true; }));
  const json back = Snapshot();
  EXPECT_TRUE(DeviceOf(back, 2).at("nextProbeMs").is_null());
  EXPECT_LE(Count(DeviceOf(back, 2), "timeouts"), Count(DeviceOf(probing, 2), "timeouts") + 1)
      << "the first probe after it answered again brings it back";

  // From the trace's own times: after the device was lost, each probe is one request, and each
  // comes at least its clock's interval after the one before.
  const std::vector<Request> requests = RequestsTo(StoppedTrace(), 2);
  size_t first = 0;
  while (first + 1 < requests.size() && requests[first + 1].ms - requests[first].ms < kFirstProbeMs) ++first;
  ASSERT_LT(first + 4, requests.size()) << "no run of probes in the trace";
  int interval = kFirstProbeMs;
  for (size_t i = first + 1; i < requests.size() && !requests[i - 1].answered; ++i) {
    EXPECT_GE(requests[i].ms - requests[i - 1].ms, interval) << "probe " << i - first << " at " << requests[i].ms;
    interval = std::min(2 * interval, kLongestProbeMs);
  }
}

TEST_F(Failure, StraysClaimedForADeviceThatGivesShortRepliesNeitherWidenItsTimeOutNorSilenceTheLine) {
  // Instrument 1's checksum is off by one, which makes its replies sound ones of instrument 2;
  // instrument 2 answers every request with a reply cut short, a while after it, as on a slow
  // line. Each of 1's replies is then taken for a late reply of 2; but 2 has answered, short,
  // each request it was sent, so none of them can be that late.
  constexpr int kConfiguredMs = 300;
  std::string error;
  ASSERT_TRUE(line_->SetTcpFault(1, "badsum", &error)) << error;
  ASSERT_TRUE(line_->SetTcpFault(2, "cut-after:30", &error)) << error;
  timeoutMs_ = kConfiguredMs;
  StartTraced({"PV1:0", "PV2:0"}, {{"transport", line_->TcpTransport()}, {"lostAfter", 1000}});
  int widestMs = 0;  // device 2's effective time-out, the widest any snapshot showed
  const ::testing::AssertionResult reached = WaitFor(
      [&](const json& s) {
        widestMs = std::max(widestMs, DeviceOf(s, 2).at("timeoutMs").get<int>());
        return Count(DeviceOf(s, 1), "checksumErrors") >= 12 && Count(DeviceOf(s, 2), "shortReplies") >= 12;
      },
      2 * kWaitMs);
  EXPECT_EQ(widestMs, kConfiguredMs) << "device 2's time-out widened on replies claimed for it";
  EXPECT_TRUE(reached);
  EXPECT_TRUE(TagOf(Snapshot(), "PV2:0").at("value").is_null()) << "a reply claimed for device 2 was stored";
  // The trace's own times: after a short reply the line waits out the request's time-out (its own
  // reply may still come), and is never silent for as long as the widest time-out.
  const std::vector<Request> requests = RequestsTo(StoppedTrace(), 2);
  int shortReplies = 0;
  for (const Request& r : requests) {
    if (r.replyBytes == 0 || r.replyBytes >= 10 || r.nextMs < 0) continue;
    ++shortReplies;
    EXPECT_GE(r.nextMs - r.ms, kConfiguredMs) << "request at " << r.ms << " ms";
    EXPECT_LT(r.nextMs - r.ms, kWidestTimeoutMs) << "request at " << r.ms << " ms";
  }
  EXPECT_GE(shortReplies, 6);
}

TEST_F(Failure, AfterAShortReplyALateDeviceIsListenedToForItsTimeOutNotTwice) {
  // Instrument 2 answers six time-outs late until its time-out has widened, then in time but cut
  // short. It has answered, short: only the rest of its window is waited out, not a late
  // device's quiet after it.
  std::string error;
  ASSERT_TRUE(line_->SetTcpFault(2, "slow:600", &error)) << error;
  StartTraced({"PV1:0", "PV2:0"}, {{"transport", line_->TcpTransport()}, {"lostAfter", 1000}});
  ASSERT_TRUE(WaitFor([](const json& s) { return Count(DeviceOf(s, 2), "good") >= 3; }, 2 * kWaitMs));
  ASSERT_TRUE(line_->SetTcpFault(2, "cut-after:30", &error)) << error;
  const json cut = Snapshot();
  ASSERT_TRUE(WaitFor([&](const json& s) {
    return Count(DeviceOf(s, 2), "shortReplies") >= Count(DeviceOf(cut, 2), "shortReplies") + 6;
  }));
  // Short replies teach the timer nothing: the time-out stays as the last sound replies left it.
  const int timeoutMs = DeviceOf(Snapshot(), 2).at("timeoutMs").get<int>();
  ASSERT_GT(timeoutMs, 600);
  const std::vector<Request> requests = RequestsTo(StoppedTrace(), 2);
  int shortReplies = 0;
  for (const Request& r : requests) {
    if (r.replyBytes == 0 || r.replyBytes >= 10 || r.nextMs < 0) continue;
    ++shortReplies;
    EXPECT_GE(r.nextMs - r.ms, timeoutMs) << "request at " << r.ms << " ms";
    EXPECT_LT(r.nextMs - r.ms, 2 * timeoutMs) << "request at " << r.ms << " ms";
  }
  EXPECT_GE(shortReplies, 5);
}

// Replies that come three and ten time-outs late: the device's two parameters differ, and
// neither tag ever shows the other's value, from the first late reply to many in a row.
class VeryLateDevice : public Failure, public ::testing::WithParamInterface<const char*> {};

TEST_P(VeryLateDevice, NeverGivesAParameterTagAnotherParametersValue) {
  const int parm0 = ParameterAsTag(*line_->Parameter(2, sim::kSetPoint));
  const int parm25 = ParameterAsTag(*line_->Parameter(2, kFreeParameter));
  ASSERT_NE(parm0, parm25);
  Start({"PV2:0", "PARM2:25", "PARM2:0", "PV1:0"}, {{"lostAfter", 1000}});
  const auto right = [&](std::function<bool(const json&)> until) {
    return RightValues({{"PARM2:25", parm25}, {"PARM2:0", parm0}}, until);
  };
  ASSERT_TRUE(WaitFor(right([](const json& s) { return !TagOf(s, "PARM2:0").at("ageMs").is_null(); })));
  SetFault(2, GetParam());
  const json late = Snapshot();
  ASSERT_TRUE(WaitFor(
      right([&](const json& s) { return Count(DeviceOf(s, 2), "good") >= Count(DeviceOf(late, 2), "good") + 6; }),
      4 * kWaitMs));
}

INSTANTIATE_TEST_SUITE_P(Faults, VeryLateDevice, ::testing::Values("slow:300", "slow:1000"),
                         [](const auto& info) { return std::string(info.param).substr(5) + "ms"; });

// Stray bytes between two exchanges: just after a good reply (after it has ended, before the next
// device's request goes out), and in the pause at the end of a round. The next reply is stored
// and counted good.
class StrayBytesBetweenExchanges : public Failure, public ::testing::WithParamInterface<const char*> {};

TEST_P(StrayBytesBetweenExchanges, SpoilNotTheNextReply) {
  constexpr uint16_t kIntervalMs = 60;
  std::string error;
  ASSERT_TRUE(line_->SetTcpParameter(2, 25, 225, &error)) << error;
  intervalMs_ = kIntervalMs;
  Start({"PARM2:25", "PV1:0"}, {{"transport", line_->TcpTransport()}, {"lostAfter", 1000}, {"scanMs", 300}});
  ASSERT_TRUE(WaitFor([](const json& s) { return Count(DeviceOf(s, 1), "good") >= 2; }));
  ASSERT_TRUE(line_->SetTcpFault(2, GetParam(), &error)) << error;
  const json first = Snapshot();
  ASSERT_TRUE(WaitFor(RightValues({{"PARM2:25", 225}}, [&](const json& s) {
    return Count(DeviceOf(s, 1), "good") >= Count(DeviceOf(first, 1), "good") + 10 &&
           Count(DeviceOf(s, 2), "good") >= Count(DeviceOf(first, 2), "good") + 10;
  })));
  const json later = Snapshot();
  for (int slot : {1, 2}) {
    for (const char* counter : {"timeouts", "checksumErrors", "shortReplies", "late"}) {
      EXPECT_EQ(DeviceOf(later, slot).at(counter), DeviceOf(first, slot).at(counter))
          << "slot " << slot << " " << counter;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, StrayBytesBetweenExchanges, ::testing::Values("junk-after:30", "junk-after:150"),
                         [](const auto& info) {
                           return std::string(info.param).substr(11) == "30" ? std::string("JustAfterAGoodReply")
                                                                             : std::string("InTheScanPause");
                         });

TEST_F(Failure, OnALineThatNeverFallsSilentNoRoundExceedsTheReportedLimit) {
  std::string error;
  Start({"PARM1:25", "PARM2:25"}, {{"transport", line_->TcpTransport()}, {"lostAfter", 1000}});
  ASSERT_TRUE(WaitFor([](const json& s) { return s.at("scans") >= 2; }));
  ASSERT_TRUE(line_->SetTcpFault(2, "babble", &error)) << error;
  // Each round as the snapshots see it: from the first snapshot that shows its scan count to
  // the first that shows the next; a snapshot is read every few milliseconds.
  uint64_t rounds = 0;
  int longestMs = 0, limitMs = 0;
  json last = Snapshot();
  auto since = std::chrono::steady_clock::now();
  const auto end = since + std::chrono::seconds(4);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const json s = Snapshot();
    limitMs = std::max(limitMs, s.at("roundLimitMs").get<int>());
    if (s.at("scans") == last.at("scans")) continue;
    const auto now = std::chrono::steady_clock::now();
    if (s.at("scans").get<uint64_t>() == last.at("scans").get<uint64_t>() + 1 && rounds > 0) {
      longestMs = std::max(
          longestMs, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count()));
    }
    ++rounds;
    since = now;
    last = s;
  }
  ASSERT_GE(rounds, 3u) << "the channel stopped going round: " << last.dump();
  EXPECT_GT(Count(DeviceOf(last, 1), "checksumErrors") + Count(DeviceOf(last, 2), "checksumErrors"), 0)
      << "the noise never reached the kernel";
  EXPECT_LE(longestMs, limitMs) << rounds << " rounds";
}
