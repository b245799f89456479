// A recorded trace played on a line, as a master sees it over loopback TCP: which recorded
// answer each request gets, when its pieces come, what happens once the recording is used up,
// and clients that come and go. Times are lower bounds taken from the trace's own times.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "Pty.h"
#include "Replay.h"
#include "exchange.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Long enough for any answer on a loaded machine; short enough for a silence to be waited out.
constexpr int kAnswerMs = 3000;
constexpr int kSilenceMs = 300;

std::string RequestHex(uint8_t address, uint8_t parameter = 0) {
  sim::Request r;
  r.address = address;
  r.parameter = parameter;
  const sim::RequestBytes bytes = sim::EncodeRequest(r);
  return sim::Hex(bytes.data(), bytes.size());
}

sim::RequestBytes Request(uint8_t address, uint8_t parameter = 0) {
  sim::Request r;
  r.address = address;
  r.parameter = parameter;
  return sim::EncodeRequest(r);
}

// The milliseconds column of a trace line.
std::string Stamp(int ms) {
  const std::string digits = std::to_string(ms);
  return std::string(digits.size() < 10 ? 10 - digits.size() : 0, ' ') + digits;
}

// A one-run trace over TCP (frame gap 26 ms) of `lines`, "MS TEXT" each.
sim::Recording Recorded(const std::vector<std::pair<int, std::string>>& lines) {
  std::string text = "         0 -- run starts 2026-12-25T17:26:19.184Z: channel 1 on tcp:127.0.0.1:4001\n";
  int last = 0;
  for (const auto& [ms, line] : lines) {
    text += Stamp(ms) + " " + line + "\n";
    last = ms;
  }
  text += Stamp(last) + " -- run ends 2026-12-25T17:26:29.184Z\n";
  sim::Recording recording;
  sim::TraceError error;
  EXPECT_TRUE(sim::ParseTrace({{"test.log", text}}, &recording, &error)) << error.Text();
  return recording;
}

class ReplayLine : public testing::Test {
 protected:
  void Play(sim::Recording recording) {
    sim::ReplayConfig config;
    config.notice = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      notices_.push_back(line);
    };
    replay_ = std::make_unique<sim::Replay>(std::move(recording), config);
    const kalvera::Result<void> listening = replay_->StartTcp(0);
    ASSERT_TRUE(listening) << listening.Error();
    ASSERT_TRUE(Connect(&line_)) << line_.Error();
  }
  bool Connect(transport::Transport* line) { return line->Open("tcp:127.0.0.1:" + std::to_string(replay_->TcpPort())); }
  std::vector<std::string> Notices() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
  }

  std::unique_ptr<sim::Replay> replay_;
  transport::Transport line_;
  std::mutex mutex_;
  std::vector<std::string> notices_;
};

TEST_F(ReplayLine, EachRequestGetsTheAnswerTheSameRequestGotNextInTheRecording) {
  Play(Recorded({{10, ">> " + RequestHex(1)},
                 {11, "<< 01 00 2C 01 64 00 00 00 8E 01"},
                 {20, ">> " + RequestHex(2)},
                 {21, "<< 02 00 2C 01 64 00 00 00 90 01"},
                 {30, ">> " + RequestHex(1)},
                 {31, "<< 03 00 2C 01 64 00 00 00 90 01"}}));
  // Asked in another order than recorded: each instrument's answers still come in their order.
  Exchanged x = Exchange(line_, Request(2), 10, kAnswerMs);
  EXPECT_EQ(x.received, Bytes({0x02, 0x00, 0x2C, 0x01, 0x64, 0x00, 0x00, 0x00, 0x90, 0x01})) << x.trace;
  x = Exchange(line_, Request(1), 10, kAnswerMs);
  EXPECT_EQ(x.received, Bytes({0x01, 0x00, 0x2C, 0x01, 0x64, 0x00, 0x00, 0x00, 0x8E, 0x01})) << x.trace;
  x = Exchange(line_, Request(1), 10, kAnswerMs);
  EXPECT_EQ(x.received, Bytes({0x03, 0x00, 0x2C, 0x01, 0x64, 0x00, 0x00, 0x00, 0x90, 0x01})) << x.trace;
  // Used up, or never recorded: no answer, and a word about it once per request.
  for (int round = 0; round < 2; ++round) {
    for (const sim::RequestBytes& r : {Request(1), Request(3), Request(1, 25)}) {
      x = Exchange(line_, r, 10, kSilenceMs);
      EXPECT_TRUE(x.received.empty()) << x.trace;
    }
  }
  EXPECT_EQ(replay_->Played(), 3u);
  EXPECT_EQ(replay_->Unanswered(), 6u);
  EXPECT_EQ(Notices(), (std::vector<std::string>{
                           "the recording is played to its end (3 exchanges)",
                           RequestHex(1) + ": its 2 recorded answers are played; no answer from now on",
                           RequestHex(3) + ": not in the recording; no answer",
                           RequestHex(1, 25) + ": not in the recording; no answer",
                       }));
}

TEST_F(ReplayLine, PiecesComeApartAtTheirRecordedTimesAfterTheRequest) {
  // A short reply that came 200 ms after its request, and 4 stray bytes 300 ms after it.
  Play(Recorded({{10, ">> " + RequestHex(1)}, {236, "<< 01 00 2C 01 64 00"}, {536, "<< 55 AA 55 AA"}}));
  const sim::RequestBytes request = Request(1);
  const Clock::time_point sent = Clock::now();
  ASSERT_TRUE(line_.Write(request.data(), request.size()));
  uint8_t bytes[10];
  ASSERT_EQ(line_.Read(bytes, 1, kAnswerMs, 0), 1);
  EXPECT_GE(Clock::now() - sent, milliseconds(200));
  // The rest of the first piece came with its first byte; the second piece is far behind.
  ASSERT_EQ(line_.Read(bytes + 1, 9, kAnswerMs, 100), 5);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), Bytes({0x01, 0x00, 0x2C, 0x01, 0x64, 0x00}));
  ASSERT_EQ(line_.Read(bytes, 4, kAnswerMs, 100), 4);
  EXPECT_GE(Clock::now() - sent, milliseconds(500));
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), Bytes({0x55, 0xAA, 0x55, 0xAA}));
}

TEST_F(ReplayLine, AReplyAndTheByteRightBehindItArriveTogether) {
  // The master read ten bytes and found one more at once: a reply longer than a reply.
  Play(Recorded({{10, ">> " + RequestHex(1)}, {11, "<< 01 00 2C 01 64 00 00 00 8E 01"}, {11, "<< 02"}}));
  const Exchanged x = Exchange(line_, Request(1), 10, kAnswerMs);
  ASSERT_EQ(x.received.size(), 10u) << x.trace;
  uint8_t extra = 0;
  EXPECT_EQ(line_.Read(&extra, 1, 0, 0), 1) << "the eleventh byte is there as the tenth is read";
  EXPECT_EQ(extra, 0x02);
}

TEST_F(ReplayLine, ALateReplyStillDueComesInTheMiddleOfTheNextExchange) {
  // The first reply came 400 ms late; the master had asked the next instrument by then.
  Play(Recorded({{10, ">> " + RequestHex(1)},
                 {436, "<< 01 00 2C 01 64 00 00 00 8E 01"},
                 {436, "!! device 1: late reply after 400 ms, discarded"},
                 {700, ">> " + RequestHex(2)},
                 {701, "<< 02 00 2C 01 64 00 00 00 90 01"}}));
  const Clock::time_point sent = Clock::now();
  Exchanged x = Exchange(line_, Request(1), 10, 50);
  EXPECT_TRUE(x.received.empty()) << x.trace;
  x = Exchange(line_, Request(2), 10, kAnswerMs);
  EXPECT_EQ(x.received, Bytes({0x02, 0x00, 0x2C, 0x01, 0x64, 0x00, 0x00, 0x00, 0x90, 0x01})) << x.trace;
  x = Receive(line_, 10, kAnswerMs);
  EXPECT_EQ(x.received, Bytes({0x01, 0x00, 0x2C, 0x01, 0x64, 0x00, 0x00, 0x00, 0x8E, 0x01})) << x.trace;
  EXPECT_GE(Clock::now() - sent, milliseconds(400));
}

TEST_F(ReplayLine, NoiseAndCutFramesOfTheMasterAreIgnored) {
  Play(Recorded({{10, ">> " + RequestHex(1)},
                 {11, "<< 01 00 2C 01 64 00 00 00 8E 01"},
                 {20, ">> " + RequestHex(1)},
                 {21, "<< 02 00 2C 01 64 00 00 00 8F 01"}}));
  // Stray bytes in front of a request: it is found behind them.
  const sim::RequestBytes request = Request(1);
  std::vector<uint8_t> noisy(request.begin(), request.end());
  noisy.insert(noisy.begin(), {0x00, 0x81, 0xFF});
  Exchanged x = Exchange(line_, noisy, 10, kAnswerMs);
  EXPECT_EQ(x.received, Bytes({0x01, 0x00, 0x2C, 0x01, 0x64, 0x00, 0x00, 0x00, 0x8E, 0x01})) << x.trace;
  // Half a request, then silence: dropped, and the next whole request takes the next answer.
  x = Exchange(line_, std::vector<uint8_t>(request.begin(), request.begin() + 4), 10, kSilenceMs);
  EXPECT_TRUE(x.received.empty()) << x.trace;
  x = Exchange(line_, Request(1), 10, kAnswerMs);
  EXPECT_EQ(x.received, Bytes({0x02, 0x00, 0x2C, 0x01, 0x64, 0x00, 0x00, 0x00, 0x8F, 0x01})) << x.trace;
}

TEST_F(ReplayLine, TheNewestClientTakesTheLineOverAndTheRecordingGoesOn) {
  std::vector<std::pair<int, std::string>> lines;
  for (int i = 0; i < 3; ++i) {
    lines.push_back({10 * i + 10, ">> " + RequestHex(1)});
    lines.push_back({10 * i + 11, "<< 0" + std::to_string(i + 1) + " 00 2C 01 64 00 00 00 8E 01"});
  }
  Play(Recorded(lines));
  Exchanged x = Exchange(line_, Request(1), 10, kAnswerMs);
  ASSERT_EQ(x.received.size(), 10u) << x.trace;
  EXPECT_EQ(x.received[0], 0x01) << x.trace;
  // A master that restarted connects while its old connection is still open.
  transport::Transport restarted;
  ASSERT_TRUE(Connect(&restarted)) << restarted.Error();
  x = Exchange(restarted, Request(1), 10, kAnswerMs);
  ASSERT_EQ(x.received.size(), 10u) << x.trace;
  EXPECT_EQ(x.received[0], 0x02) << x.trace;
  uint8_t byte;
  EXPECT_LT(line_.Read(&byte, 1, kAnswerMs, 0), 0) << "the old connection is closed";
  // Many clients that connect and leave at once leave the line to the last one.
  for (int i = 0; i < 5; ++i) {
    transport::Transport passing;
    ASSERT_TRUE(Connect(&passing)) << passing.Error();
  }
  transport::Transport last;
  ASSERT_TRUE(Connect(&last)) << last.Error();
  x = Exchange(last, Request(1), 10, kAnswerMs);
  ASSERT_EQ(x.received.size(), 10u) << x.trace;
  EXPECT_EQ(x.received[0], 0x03) << x.trace;
  EXPECT_EQ(Notices().front(), "client 2 takes the line over from client 1");
}

TEST(ReplayPty, ARecordingIsPlayedOnAPseudoTerminal) {
  sim::Replay replay(Recorded({{10, ">> " + RequestHex(1)}, {11, "<< 01 00 2C 01 64 00 00 00 8E 01"}}), {});
  const kalvera::Result<std::string> started = replay.StartPty();
  if (!started) GTEST_SKIP() << started.Error();
  const std::string& path = *started;
  transport::Transport line;
  ASSERT_TRUE(line.Open("serial:" + path + ":9600:8N1")) << line.Error();
  const Exchanged x = Exchange(line, Request(1), 10, kAnswerMs);
  EXPECT_EQ(x.received, Bytes({0x01, 0x00, 0x2C, 0x01, 0x64, 0x00, 0x00, 0x00, 0x8E, 0x01})) << x.trace;
}

}  // namespace
