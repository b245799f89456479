// The simulator as a master sees it: served over a pseudo-terminal it creates, over a
// pseudo-terminal master handed to it, and over loopback TCP, reached through a Transport.
// Failures print the golden trace of the exchange (">> " sent, "<< " received).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Pty.h"
#include "Simulator.h"
#include "exchange.h"

namespace {

using sim::FaultKind;
using sim::Request;

// Time-outs of the master, in milliseconds: generous for answers, short for silence.
constexpr int kAnswerMs = 1000;
// Also longer than the frame gap of 100 ms in Config(), so the simulator has given up an
// incomplete frame before the wait for silence ends.
constexpr int kSilenceMs = 300;

// The ways a test reaches the simulator; SetUp() turns each into a link for the master.
enum class Endpoint { Pty, AdoptedPty, Tcp };

// Gives each parameter a readable suffix in the test name, where googletest accepts only letters,
// digits and underscores.
std::string Name(const testing::TestParamInfo<Endpoint>& info) {
  switch (info.param) {
    case Endpoint::Pty:
      return "Pty";
    case Endpoint::AdoptedPty:
      return "AdoptedPty";
    case Endpoint::Tcp:
      return "Tcp";
  }
  return "Unknown";
}

// One instrument for each fault, so a test picks the behaviour by address. Addresses 1, 128 and
// 200 stay healthy; the last two cover the upper address range.
sim::SimConfig Config() {
  sim::SimConfig config;
  config.addresses = {1, 2, 3, 4, 5, 6, 128, 200};
  config.faults = {{2, {FaultKind::Silent, 0}},
                   {3, {FaultKind::BadChecksum, 0}},
                   {4, {FaultKind::Truncate, 0}},
                   {5, {FaultKind::Slow, 150}},
                   {6, {FaultKind::Late, 200}}};
  // A fixed seed keeps the simulated values the same from run to run.
  config.seed = 11;
  // Wide enough that a loaded machine does not split the two-part request of a test.
  config.frame_gap_ms = 100;
  return config;
}

// Gives each test its own simulator, already serving, and a master's line opened to it. The
// simulator must start first, because the link is known only then. Tests use the line for what a
// master sees and the simulator object for counters, parameters and faults.
class SimLine : public testing::TestWithParam<Endpoint> {
 protected:
  SimLine() : sim_(Config()) {}

  // Ends early when pseudo-terminals are not available; the skip made here also keeps the test
  // body from running.
  void SetUp() override {
    std::string error, where;
    switch (GetParam()) {
      case Endpoint::Pty:
        if (const kalvera::Result<std::string> slave = sim_.StartPty(); !slave) {
          // The skip macro returns only from the helper, so SetUp() has to return as well.
          return SkipWithoutPty(slave.Error());
        } else {
          where = "serial:" + *slave + ":9600:8N1";
        }
        break;
      case Endpoint::AdoptedPty: {
        kalvera::Result<transport::PtyPair> pair = transport::OpenPtyPair();
        if (!pair) return SkipWithoutPty(pair.Error());
        where = pair->slave_path;
        // The simulator takes over the master end, and the test keeps only the path of the slave
        // end, which it opens like a serial port.
        const kalvera::Result<void> started = sim_.Start(std::move(pair->master));
        ASSERT_TRUE(started) << started.Error();
        where = "serial:" + where + ":9600:8N1";
        break;
      }
      case Endpoint::Tcp:
        // Port 0 lets the system choose a free one, so the number is asked for after the start.
        const kalvera::Result<void> listening = sim_.StartTcp(0);
        ASSERT_TRUE(listening) << listening.Error();
        where = "tcp:127.0.0.1:" + std::to_string(sim_.TcpPort());
        break;
    }
    // Kept so that a test can close the line and open the same link again.
    link_ = where;
    ASSERT_TRUE(line_.Open(link_)) << line_.Error();
  }

  // Only a platform without pseudo-terminals is a reason to skip; any other error is recorded as a
  // failure first.
  void SkipWithoutPty(const std::string& error) {
    EXPECT_NE(error.find("not available on this platform"), std::string::npos) << error;
    GTEST_SKIP() << error;
  }

  Exchanged Ask(const Request& request, size_t expect, int first_byte_ms) {
    return Exchange(line_, sim::EncodeRequest(request), expect, first_byte_ms);
  }

  // Reads, checks the reply of `address` and returns its fields.
  sim::Reply Answered(const Request& request) {
    // Without a reply the buffer is empty and the parse below reports it, so callers need no check
    // for a time-out.
    Exchanged x = Ask(request, sim::kReplySize, kAnswerMs);
    SCOPED_TRACE(x.trace);
    sim::Reply reply;
    EXPECT_EQ(sim::ParseReply(x.received.data(), x.received.size(), request.address, &reply), sim::FrameError::None);
    return reply;
  }

  // Takes raw bytes, so that requests no encoder would build can be sent too.
  void ExpectSilence(const std::vector<uint8_t>& request, const char* why) {
    Exchanged x = Exchange(line_, request, sim::kReplySize, kSilenceMs);
    EXPECT_TRUE(x.received.empty()) << why << "\n" << x.trace;
  }

  // Declared before the line, so the line is destroyed first while the simulator still exists.
  sim::Simulator sim_;
  std::string link_;
  transport::Transport line_;
};

TEST_P(SimLine, ReadsAreAnsweredWithTheLiveValues) {
  // Must be the first request to address 1: the values are those of an instrument nobody has asked
  // yet.
  sim::Reply first = Answered({1, false, 0, 0});
  EXPECT_EQ(first.pv, 250);
  EXPECT_EQ(first.svr, 300);
  EXPECT_EQ(first.parm, 300);
  EXPECT_EQ(first.mv, 100);
  EXPECT_EQ(first.alarm, 0);
  // Addresses from 128 on wrap in the address byte; the reply checksum uses the address itself.
  EXPECT_EQ(Answered({128, false, 0, 0}).svr, 300);
  EXPECT_EQ(Answered({200, false, sim::kHighAlarm, 0}).parm, 600);
  // Counts whole exchanges over all addresses: one each for 1, 128 and 200.
  EXPECT_EQ(sim_.Answered(), 3u);
}

TEST_P(SimLine, AWriteChangesTheParameterAndTheNextReadReturnsIt) {
  const struct {
    uint8_t code;
    uint16_t value;
  } kCases[] = {{9, 1234}, {199, 0xFFFF}, {sim::kSetPoint, 420}};
  for (const auto& c : kCases) {
    SCOPED_TRACE("parameter " + std::to_string(c.code));
    EXPECT_EQ(Answered({1, true, c.code, c.value}).parm, c.value);
    EXPECT_EQ(Answered({1, false, c.code, 0}).parm, c.value);
    // Looks past the line into the bus itself, so a reply that merely echoed the written value
    // would not be enough.
    EXPECT_EQ(sim_.Instruments().Parameter(1, c.code), c.value);
  }
  EXPECT_EQ(Answered({1, false, 0, 0}).svr, 420);
  EXPECT_EQ(sim_.Instruments().Parameter(128, 9), 0) << "other instruments keep their parameters";
}

TEST_P(SimLine, FramesAnInstrumentIgnoresGetNoAnswer) {
  // The starting count, so the check below measures only the frames sent here.
  uint64_t ignored = sim_.Ignored();
  // For address 1 the checksum byte is 0x53, as in the two frames below; 0x54 is one too high.
  ExpectSilence(Bytes({0x81, 0x81, 0x52, 0x00, 0x00, 0x00, 0x54, 0x00}), "bad checksum");
  ExpectSilence(Bytes({0x81, 0x82, 0x52, 0x00, 0x00, 0x00, 0x53, 0x00}), "address bytes differ");
  // The frame never gets its last byte. It has to be dropped after the frame gap, or it would
  // swallow the start of the next request.
  ExpectSilence(Bytes({0x81, 0x81, 0x52, 0x00, 0x00, 0x00, 0x53}), "seven bytes, then silence");
  sim::RequestBytes absent = sim::EncodeRequest({9, false, 0, 0});
  ExpectSilence({absent.begin(), absent.end()}, "no instrument at address 9");
  sim::RequestBytes code200 = sim::EncodeRequest({1, false, 200, 0});
  ExpectSilence({code200.begin(), code200.end()}, "parameter code 200");
  // At least five, one for each frame above. It is a lower bound, as bytes that arrive in pieces
  // may be dropped in more than one go.
  EXPECT_GT(sim_.Ignored(), ignored + 4);
  EXPECT_EQ(sim_.Answered(), 0u);
  // The line is still in step: the next good request is answered.
  EXPECT_EQ(Answered({1, false, 0, 0}).svr, 300);
}

TEST_P(SimLine, ARequestIsFoundBehindNoiseAndAcrossWrites) {
  sim::RequestBytes read = sim::EncodeRequest({1, false, 0, 0});
  // Noise bytes in front, in the same burst.
  std::vector<uint8_t> noisy = Bytes({0x00, 0x13, 0x81});
  // The last noise byte, 0x81, is also the first byte of a request to address 1, so the simulator
  // sees three of them in a row and must not settle on the first.
  noisy.insert(noisy.end(), read.begin(), read.end());
  Exchanged x = Exchange(line_, noisy, sim::kReplySize, kAnswerMs);
  EXPECT_EQ(x.received.size(), sim::kReplySize) << x.trace;
  // One request in two writes, closer together than the frame gap.
  Exchanged head = Exchange(line_, std::vector<uint8_t>(read.begin(), read.begin() + 3), sim::kReplySize, 5);
  // The 5 ms read after the first three bytes is the pause between the two writes, far below the
  // frame gap of 100 ms. The reply can come only after this second part.
  Exchanged tail = Exchange(line_, std::vector<uint8_t>(read.begin() + 3, read.end()), sim::kReplySize, kAnswerMs);
  sim::Reply reply;
  EXPECT_TRUE(head.received.empty()) << head.trace;
  EXPECT_EQ(sim::ParseReply(tail.received.data(), tail.received.size(), 1, &reply), sim::FrameError::None)
      << head.trace << tail.trace;
}

TEST_P(SimLine, SilentInstrumentSendsNothingWithinTheTimeOut) {
  ExpectSilence(
      [] {
        // A write, not a read, so the check below can also show that a silent instrument does not
        // take the value in.
        auto f = sim::EncodeRequest({2, true, 9, 5});
        return std::vector<uint8_t>(f.begin(), f.end());
      }(),
      "silent instrument");
  EXPECT_EQ(sim_.Instruments().Parameter(2, 9), 0);
}

TEST_P(SimLine, BadChecksumInstrumentSendsAFullReplyThatFailsTheCheck) {
  Exchanged x = Ask({3, false, 0, 0}, sim::kReplySize, kAnswerMs);
  SCOPED_TRACE(x.trace);
  // The length is checked first, so the error that follows comes from the checksum and not from
  // missing bytes.
  ASSERT_EQ(x.received.size(), sim::kReplySize);
  sim::Reply reply;
  EXPECT_EQ(sim::ParseReply(x.received.data(), x.received.size(), 3, &reply), sim::FrameError::BadChecksum);
}

TEST_P(SimLine, TruncatingInstrumentSendsFewerThanTenBytes) {
  // Asks for a full reply although fewer bytes come; the read ends when the gap after the last
  // byte runs out.
  Exchanged x = Ask({4, false, 0, 0}, sim::kReplySize, kAnswerMs);
  SCOPED_TRACE(x.trace);
  EXPECT_EQ(x.received.size(), sim::kTruncatedReplySize);
  // The process value comes first, low byte before high byte, and is 250 in the first reply.
  EXPECT_EQ(x.received[0] | (x.received[1] << 8), 250) << "what comes is the start of a true reply";
}

TEST_P(SimLine, SlowInstrumentAnswersAfterItsDelay) {
  Exchanged x = Ask({5, false, 0, 0}, sim::kReplySize, kAnswerMs);
  SCOPED_TRACE(x.trace);
  EXPECT_EQ(x.received.size(), sim::kReplySize);
  // The delay is 150 ms; 10 ms are left for rounding and timer differences.
  EXPECT_GE(x.elapsed.count(), 140);
}

TEST_P(SimLine, LateInstrumentAnswersAfterTheTimeOut) {
  // The 200 ms wait equals the time-out set for this fault, and the reply comes a margin later, so
  // this read ends empty and the next one picks the reply up.
  Exchanged x = Ask({6, false, 0, 0}, sim::kReplySize, 200);
  Exchanged later = Receive(line_, sim::kReplySize, kAnswerMs);
  SCOPED_TRACE(x.trace + later.trace);
  EXPECT_TRUE(x.received.empty()) << "nothing within the 200 ms time-out";
  sim::Reply reply;
  EXPECT_EQ(sim::ParseReply(later.received.data(), later.received.size(), 6, &reply), sim::FrameError::None)
      << "the whole reply comes later";

  // A master that flushes after its time-out does not mistake the late reply for the next one.
  Exchanged again = Ask({6, false, 0, 0}, sim::kReplySize, 200);
  // Flushing drops only what has arrived. The pause makes sure the late reply is there, about 500
  // ms after its request, before the line is flushed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(line_.Flush()) << line_.Error();
  Exchanged next = Ask({1, false, 0, 0}, sim::kReplySize, kAnswerMs);
  EXPECT_EQ(sim::ParseReply(next.received.data(), next.received.size(), 1, &reply), sim::FrameError::None)
      << again.trace << next.trace;
}

TEST_P(SimLine, AMasterMayLeaveAndComeBack) {
  EXPECT_EQ(Answered({1, true, 9, 77}).parm, 77);
  // The simulator keeps running with no master on the line, so the written 77 must still be there
  // after the line is opened again.
  line_.Close();
  ASSERT_TRUE(line_.Open(link_)) << line_.Error();
  EXPECT_EQ(Answered({1, false, 9, 0}).parm, 77);
}

TEST_P(SimLine, StopEndsServingPromptlyEvenDuringADelay) {
  // Replaces the late fault of address 6 while the simulator runs.
  ASSERT_TRUE(sim_.Instruments().SetFault(6, {FaultKind::Slow, 5000}));
  ASSERT_TRUE(line_.Write(sim::EncodeRequest({6, false, 0, 0}).data(), sim::kRequestSize));
  // Gives the simulator time to take the request in, so the stop falls into the delay and not
  // before it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto start = std::chrono::steady_clock::now();
  sim_.Stop();
  // The bound is well under 5 s, so a stop that waited for the reply to go out would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000)) << "the 5 s delay was cut short";
  EXPECT_FALSE(sim_.Running());
}

// Runs every test of the fixture once for each endpoint.
INSTANTIATE_TEST_SUITE_P(Endpoints, SimLine, testing::Values(Endpoint::Pty, Endpoint::AdoptedPty, Endpoint::Tcp), Name);

TEST(Simulator, RefusesABadConfiguration) {
  sim::SimConfig config;
  config.addresses = {1};
  // A fault for an address outside the list. The constructor accepts it, and the refusal comes
  // from the start.
  config.faults = {{7, {FaultKind::Silent, 0}}};
  sim::Simulator simulator(config);
  const kalvera::Result<void> misfit = simulator.StartTcp(0);
  ASSERT_FALSE(misfit);
  EXPECT_NE(misfit.Error().find("address 7, which is not simulated"), std::string::npos) << misfit.Error();

  sim::Simulator twice(sim::SimConfig{});
  const kalvera::Result<void> first = twice.StartTcp(0);
  ASSERT_TRUE(first) << first.Error();
  const kalvera::Result<void> second = twice.StartTcp(0);
  ASSERT_FALSE(second);
  EXPECT_NE(second.Error().find("already running"), std::string::npos) << second.Error();
  // A running simulator refuses any further start, also one with a line handed to it.
  EXPECT_FALSE(twice.Start(transport::Transport()));
}

// The simulator's trace lines, kept for a test to read while the simulator runs.
class TraceLog {
 public:
  // The sink refers to this object, so the log must outlive the simulator that writes to it. The
  // tests declare the log first for that reason. Lines may arrive from several threads, hence the
  // lock.
  sim::TraceSink Sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
      added_.notify_all();
    };
  }
  // Waits up to `ms` for a line that contains `text`.
  bool WaitFor(const std::string& text, int ms = kAnswerMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before waiting and covers all lines kept so far, so a line that
    // arrived before the call counts and no wake-up is missed.
    return added_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      return std::any_of(lines_.begin(), lines_.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
    });
  }
  // Returns a copy, so the caller can go through it while new lines are added.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> lines_;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// Useful only after StartTcp(), which settles the port.
std::string TcpLink(const sim::Simulator& simulator) { return "tcp:127.0.0.1:" + std::to_string(simulator.TcpPort()); }

// Masters on one TCP port share the bus: each writes and reads back a parameter of its own
// instrument, one of them slow, while another client sprays bytes that are no request. Every
// reply is the asking master's own, and the exchanges never overlap on the bus: in the trace
// each request is followed by its own reply before the next request is taken in.
TEST(Simulator, TcpClientsShareTheBusOneWholeExchangeAtATime) {
  TraceLog log;
  sim::SimConfig config;
  config.addresses = {1, 2, 3};
  config.faults = {{3, {FaultKind::Slow, 40}}};
  config.trace = log.Sink();
  sim::Simulator simulator(config);
  const kalvera::Result<void> listening = simulator.StartTcp(0);
  ASSERT_TRUE(listening) << listening.Error();

  constexpr int kRounds = 10;
  // Read by the noise thread and set by this one, so it has to be atomic.
  std::atomic<bool> done{false};
  std::thread noise([&] {
    transport::Transport line;
    if (!line.Open(TcpLink(simulator))) return;
    const std::vector<uint8_t> junk(64, 0xFF);
    while (!done && line.Write(junk)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  // The masters start only once the noise has reached the bus. The check must not end the test
  // here, because leaving with an unjoined thread would terminate the program.
  EXPECT_TRUE(log.WaitFor("-- ignored", 5000)) << "the sprayed bytes are seen and dropped";
  // One slot for each master, sized before the threads start, so each thread writes only its own
  // string and no lock is needed.
  std::vector<std::string> failures(3);
  std::vector<std::thread> masters;
  for (uint8_t address = 1; address <= 3; ++address) {
    // The address is captured by value, as the loop changes it while the threads run.
    masters.emplace_back([&, address] {
      transport::Transport line;
      std::string& failure = failures[address - 1];
      if (!line.Open(TcpLink(simulator))) {
        failure = line.Error();
        return;
      }
      const uint8_t code = static_cast<uint8_t>(10 + address);
      for (int i = 0; i < kRounds && failure.empty(); ++i) {
        // Differs for each master and round, such as 2007 for address 2 in round 7, so a reply
        // that belongs to another master or an earlier round is noticed.
        const auto value = static_cast<uint16_t>(address * 1000 + i);
        // The write goes first and the read must return the same value.
        for (const Request& request : {Request{address, true, code, value}, Request{address, false, code, 0}}) {
          Exchanged x = Exchange(line, sim::EncodeRequest(request), sim::kReplySize, kAnswerMs);
          sim::Reply reply;
          if (sim::ParseReply(x.received.data(), x.received.size(), address, &reply) != sim::FrameError::None ||
              reply.parm != value)
            failure = "expected parameter " + std::to_string(value) + "\n" + x.trace;
        }
      }
    });
  }
  // The masters finish before the noise is told to stop, so it lasts through all their exchanges.
  for (std::thread& t : masters) t.join();
  done = true;
  noise.join();
  for (const std::string& f : failures) EXPECT_EQ(f, "");
  // Three masters with ten rounds of two requests make 60.
  EXPECT_EQ(simulator.Answered(), 3u * 2 * kRounds);

  // Frame lines only: a request and then the reply to that same client, pair by pair.
  std::vector<std::string> frames;
  // Leaves out the other trace lines, such as those about ignored bytes, which may fall between a
  // request and its reply.
  for (const std::string& line : log.Lines())
    if (line.rfind("<< ", 0) == 0 || line.rfind(">> ", 0) == 0) frames.push_back(line);
  ASSERT_EQ(frames.size(), 2u * simulator.Answered()) << Joined(frames);
  // The client's mark runs from the last opening bracket to the end of the line.
  const auto client_of = [](const std::string& line) { return line.substr(line.rfind('(')); };
  // Steps by pairs: even entries are requests taken in, odd ones the replies sent.
  for (size_t i = 0; i + 1 < frames.size(); i += 2) {
    ASSERT_EQ(frames[i].substr(0, 3), "<< ") << "line " << i << "\n" << Joined(frames);
    ASSERT_EQ(frames[i + 1].substr(0, 3), ">> ") << "line " << i + 1 << "\n" << Joined(frames);
    ASSERT_EQ(client_of(frames[i]), client_of(frames[i + 1])) << "line " << i << "\n" << Joined(frames);
  }
}

// Connections nobody closes cannot pile up: past the limit a client is let go at once, and a
// place frees as soon as a client leaves. Those connected are served all along.
TEST(Simulator, TcpClientsPastTheLimitAreLetGoUntilOneLeaves) {
  TraceLog log;
  sim::SimConfig config;
  config.trace = log.Sink();
  sim::Simulator simulator(config);
  const kalvera::Result<void> listening = simulator.StartTcp(0);
  ASSERT_TRUE(listening) << listening.Error();
  // Returns an empty string for a full reply and the trace otherwise, so a failed comparison
  // prints the exchange.
  const auto answered = [](transport::Transport& line) {
    Exchanged x = Exchange(line, sim::EncodeRequest({1, false, 0, 0}), sim::kReplySize, kAnswerMs);
    return x.received.size() == sim::kReplySize ? std::string() : x.trace;
  };

  std::vector<transport::Transport> clients(sim::kMaxTcpClients);
  for (transport::Transport& c : clients) {
    ASSERT_TRUE(c.Open(TcpLink(simulator))) << c.Error();
    // Waiting for an answer shows that this client has its place before the next one connects.
    ASSERT_EQ(answered(c), "");
  }
  transport::Transport extra;
  // Opening still succeeds, because the connection is made first and closed by the simulator
  // afterwards.
  ASSERT_TRUE(extra.Open(TcpLink(simulator))) << extra.Error();
  uint8_t byte;
  // A read gives -1 when the line is closed and 0 on a time-out, so this tells the two apart.
  EXPECT_EQ(extra.Read(&byte, 1, kAnswerMs, 0), -1) << "the extra client is closed, not left waiting";
  EXPECT_TRUE(log.WaitFor("let go: " + std::to_string(sim::kMaxTcpClients) + " clients share the bus already"))
      << Joined(log.Lines());

  clients.front().Close();
  // The simulator notices the closed connection in its own time; the loop allows about 2 s for the
  // place to become free.
  for (int i = 0; i < 100 && simulator.Clients() == sim::kMaxTcpClients; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  transport::Transport next;
  ASSERT_TRUE(next.Open(TcpLink(simulator))) << next.Error();
  EXPECT_EQ(answered(next), "");
  // Starts at 1 because the first client has left.
  for (size_t i = 1; i < clients.size(); ++i) EXPECT_EQ(answered(clients[i]), "") << "client " << i;
}

// A stop ends every client's serving: one whose slow reply is due and one whose request waits
// for that exchange to end, which is then never answered.
TEST(Simulator, StopEndsTcpClientsEvenOneWaitingForItsTurn) {
  TraceLog log;
  sim::SimConfig config;
  config.addresses = {1, 2};
  config.faults = {{1, {FaultKind::Slow, 5000}}};
  config.trace = log.Sink();
  sim::Simulator simulator(config);
  const kalvera::Result<void> listening = simulator.StartTcp(0);
  ASSERT_TRUE(listening) << listening.Error();
  transport::Transport slow, waiting;
  ASSERT_TRUE(slow.Open(TcpLink(simulator))) << slow.Error();
  ASSERT_TRUE(slow.Write(sim::EncodeRequest({1, false, 0, 0}).data(), sim::kRequestSize));
  // The request for address 1 must be taken in before the second client connects, so that it is
  // surely the one holding the bus.
  ASSERT_TRUE(log.WaitFor("<< 81 81")) << Joined(log.Lines());
  ASSERT_TRUE(waiting.Open(TcpLink(simulator))) << waiting.Error();
  ASSERT_TRUE(waiting.Write(sim::EncodeRequest({2, false, 0, 0}).data(), sim::kRequestSize));
  // Both clients are connected at this point, and the second has sent its request, so the stop has
  // to end one of each kind.
  ASSERT_TRUE(log.WaitFor("connected (2 connected)")) << Joined(log.Lines());
  simulator.Stop();
  EXPECT_FALSE(simulator.Running());
  EXPECT_EQ(simulator.Clients(), 0);
  // An ended connection and a time-out both leave the received bytes empty; either will do here.
  EXPECT_TRUE(Receive(waiting, sim::kReplySize, kSilenceMs).received.empty());
  // The slow request was taken in but its reply never went out, so it does not count as answered.
  EXPECT_EQ(simulator.Answered(), 0u);
}

}  // namespace
