// The transports: transport texts, clear errors, and read time-outs (first byte, inter-byte gap)
// over loopback TCP and a pseudo-terminal pair.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Pty.h"
#include "TcpListener.h"
#include "Transport.h"
#include "exchange.h"

namespace {

using transport::Kind;
using transport::Parity;
using transport::Settings;
using Clock = std::chrono::steady_clock;

TEST(TransportSettings, GoodTexts) {
  // The canonical text shows what parsing fills in: 9600 baud and 8N1 when they are left out, the
  // "serial:" prefix before a bare COM port, and the parity letter in upper case. The device name
  // keeps its case, as com12 does.
  const struct {
    const char* text;
    const char* canonical;
  } kCases[] = {
      {"serial:/dev/ttyUSB0:9600:8N1", "serial:/dev/ttyUSB0:9600:8N1"},
      {"serial:/dev/ttyS1:19200:7E2", "serial:/dev/ttyS1:19200:7E2"},
      {"serial:/dev/pts/7", "serial:/dev/pts/7:9600:8N1"},
      {"serial:/dev/ttyUSB0:4800", "serial:/dev/ttyUSB0:4800:8N1"},
      {"COM3:9600:8N1", "serial:COM3:9600:8N1"},
      {"com12:115200:8o1", "serial:com12:115200:8O1"},
      {"serial:COM4:2400:8E1", "serial:COM4:2400:8E1"},
      {"tcp:127.0.0.1:4001", "tcp:127.0.0.1:4001"},
      {"tcp:converter.local:65535", "tcp:converter.local:65535"},
      {"tcp:10.0.0.5:4001:19200", "tcp:10.0.0.5:4001:19200"},
  };
  for (const auto& c : kCases) {
    const kalvera::Result<Settings> settings = transport::ParseSettings(c.text);
    // Stops the test on a failure, since the settings are dereferenced on the next line.
    ASSERT_TRUE(settings) << c.text << ": " << settings.Error();
    EXPECT_EQ(transport::FormatSettings(*settings), c.canonical);
  }
  kalvera::Result<Settings> settings = transport::ParseSettings("serial:/dev/ttyS0:1200:7O2");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->kind, Kind::Serial);
  EXPECT_EQ(settings->serial.device, "/dev/ttyS0");
  EXPECT_EQ(settings->serial.baud, 1200);
  EXPECT_EQ(settings->serial.data_bits, 7);
  EXPECT_EQ(settings->serial.parity, Parity::Odd);
  EXPECT_EQ(settings->serial.stop_bits, 2);
  settings = transport::ParseSettings("tcp:10.0.0.5:502");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->kind, Kind::Tcp);
  EXPECT_EQ(settings->host, "10.0.0.5");
  EXPECT_EQ(settings->port, 502);
  // 0 stands for an unknown speed; it is not replaced by a default here, so callers have to handle
  // it.
  EXPECT_EQ(transport::LineBaud(*settings), 0) << "a converter whose line speed is not given";
  settings = transport::ParseSettings("tcp:10.0.0.5:502:19200");
  ASSERT_TRUE(settings);
  EXPECT_EQ(transport::LineBaud(*settings), 19200);
}

TEST(TransportSettings, MalformedTextsSayWhatIsWrong) {
  // The error is a part of the message, not the whole. The port cases stand at both edges of the
  // range, 0 and 65536, while 65535 is accepted in the test above.
  const struct {
    const char* text;
    const char* error;
  } kCases[] = {
      {"", "empty transport"},
      {"udp:1.2.3.4:5", "unknown transport"},
      {"/dev/ttyUSB0", "unknown transport"},
      {"COM:9600", "unknown transport"},
      {"serial:", "missing serial device"},
      {"serial::9600:8N1", "missing serial device"},
      {"serial:/dev/ttyS0:fast", "bad baud rate \"fast\""},
      {"serial:/dev/ttyS0:0", "bad baud rate"},
      {"serial:/dev/ttyS0:9600:9N1", "bad framing \"9N1\""},
      {"serial:/dev/ttyS0:9600:8X1", "bad framing"},
      {"serial:/dev/ttyS0:9600:8N3", "bad framing"},
      {"serial:/dev/ttyS0:9600:8N", "bad framing"},
      {"COM3:9600:8N1:extra", "too many fields"},
      {"tcp:127.0.0.1", "expected tcp:host:port"},
      {"tcp::4001", "missing host"},
      {"tcp:127.0.0.1:0", "bad port \"0\""},
      {"tcp:127.0.0.1:65536", "bad port"},
      {"tcp:127.0.0.1:40x1", "bad port"},
      {"tcp:127.0.0.1:4001:1", "bad baud rate \"1\""},
      {"tcp:127.0.0.1:4001:9600:8N1", "expected tcp:host:port[:baud]"},
  };
  for (const auto& c : kCases) {
    const kalvera::Result<Settings> settings = transport::ParseSettings(c.text);
    ASSERT_FALSE(settings) << c.text;
    const std::string& error = settings.Error();
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
    // Looks for the text in quotation marks; for the empty text that is a bare pair of them.
    EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos)
        << "the error names the text: " << error;
  }
}

TEST(Transport, FailuresGiveClearErrors) {
  transport::Transport t;
  EXPECT_FALSE(t.Open("serial:/nonexistent/ttyX:9600:8N1"));
  EXPECT_NE(t.Error().find("cannot open /nonexistent/ttyX"), std::string::npos) << t.Error();
  EXPECT_FALSE(t.IsOpen());

  // The text is refused for its baud rate, so the error speaks of that and not of a connection.
  EXPECT_FALSE(t.Open("tcp:127.0.0.1:4001:9"));
  EXPECT_NE(t.Error().find("bad baud rate"), std::string::npos) << t.Error();

  // A port that was free a moment ago: nobody listens there.
  transport::TcpListener listener;
  // Port 0 lets the system choose a free port, so the test depends on no fixed number. The number
  // has to be read before the listener is closed.
  kalvera::Result<void> listening = listener.Listen(0);
  ASSERT_TRUE(listening) << listening.Error();
  std::string closed = "tcp:127.0.0.1:" + std::to_string(listener.Port());
  listener.Close();
  EXPECT_FALSE(t.Open(closed));
  EXPECT_NE(t.Error().find(closed + ": cannot connect"), std::string::npos) << t.Error();

  // Every Open above failed, so the object is still closed. Read answers -1 here, which keeps an
  // error apart from the 0 of a time-out.
  uint8_t byte = 0;
  EXPECT_FALSE(t.Write(&byte, 1));
  EXPECT_NE(t.Error().find("not open"), std::string::npos);
  EXPECT_EQ(t.Read(&byte, 1, 10, 10), -1);
  EXPECT_FALSE(t.Flush());
}

// A connected pair of transports over loopback TCP.
struct TcpPair {
  transport::Transport client, server;
};

// Returns void and fills the pair through a pointer because the ASSERT macros need a void
// function. A failure ends only this function, so the caller wraps the call in
// ASSERT_NO_FATAL_FAILURE.
void ConnectTcpPair(TcpPair* pair) {
  transport::TcpListener listener;
  kalvera::Result<void> listening = listener.Listen(0);
  ASSERT_TRUE(listening) << listening.Error();
  // Connecting before Accept works in a single thread: the system completes the connection for a
  // listening socket and queues it until it is accepted.
  ASSERT_TRUE(pair->client.Open("tcp:127.0.0.1:" + std::to_string(listener.Port()))) << pair->client.Error();
  kalvera::Result<std::optional<transport::Transport>> accepted = listener.Accept(2000);
  ASSERT_TRUE(accepted) << accepted.Error();
  // Accept has two ways to come back without a client: an error in the result, or a good result
  // holding an empty optional after the time-out. Hence two checks, and two dereferences in the
  // move below.
  ASSERT_TRUE(accepted->has_value()) << "no client within 2000 ms";
  pair->server = std::move(**accepted);
}

TEST(Transport, ReadWaitsForTheFirstByteThenForEachGap) {
  TcpPair pair;
  ASSERT_NO_FATAL_FAILURE(ConnectTcpPair(&pair));
  uint8_t buffer[10];

  Clock::time_point start = Clock::now();
  EXPECT_EQ(pair.client.Read(buffer, sizeof buffer, 150, 20), 0) << "nothing was sent";
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // The lower bound leaves 10 ms for the grain of the timers under the 150 ms asked for; the upper
  // one is wide so that a busy machine does not fail the test.
  EXPECT_GE(waited, 140);
  EXPECT_LT(waited, 1000);

  // Four bytes, a pause longer than the gap, then the rest: the read ends after the four.
  std::thread sender([&] {
    // The pause of 300 ms is longer than the 100 ms gap, so the first read ends with four bytes,
    // and shorter than the 1000 ms first-byte limit, so the second read is still waiting when the
    // other six arrive.
    pair.server.Write(Bytes({1, 2, 3, 4}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pair.server.Write(Bytes({5, 6, 7, 8, 9, 10}));
  });
  // These are EXPECT checks on purpose of safety for the thread: an ASSERT would leave the test
  // before the join, and destroying a joinable thread ends the program.
  EXPECT_EQ(pair.client.Read(buffer, sizeof buffer, 1000, 100), 4);
  EXPECT_EQ(pair.client.Read(buffer, sizeof buffer, 1000, 100), 6);
  EXPECT_EQ(buffer[0], 5);
  sender.join();

  // Flush drops what is waiting.
  ASSERT_TRUE(pair.server.Write(Bytes({1, 2, 3})));
  // Gives the bytes time to reach the client's side; any that arrived after the flush would be
  // read below and fail the test.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(pair.client.Flush()) << pair.client.Error();
  EXPECT_EQ(pair.client.Read(buffer, sizeof buffer, 50, 10), 0);

  // The peer leaving is an error, not a time-out.
  pair.server.Close();
  EXPECT_EQ(pair.client.Read(buffer, sizeof buffer, 1000, 10), -1);
  EXPECT_NE(pair.client.Error().find("closed by peer"), std::string::npos) << pair.client.Error();
}

TEST(Transport, PtyPairCarriesEveryByteValueUnchanged) {
  kalvera::Result<transport::PtyPair> pair = transport::OpenPtyPair();
  // A platform without pseudo-terminals skips the test, but only with that very message; another
  // reason is recorded as a failure before the skip.
  if (!pair) {
    EXPECT_NE(pair.Error().find("not available on this platform"), std::string::npos) << pair.Error();
    GTEST_SKIP() << pair.Error();
  }
  transport::Transport& master = pair->master;
  const std::string& slave_path = pair->slave_path;
  transport::Transport slave;
  ASSERT_TRUE(slave.Open("serial:" + slave_path + ":9600:8N1")) << slave.Error();
  // Every byte value both ways: no echo, no CR/LF translation, no flow-control characters.
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(slave.Write(all)) << slave.Error();
  std::vector<uint8_t> got(256);
  EXPECT_EQ(master.Read(got.data(), got.size(), 1000, 100), 256) << master.Error();
  EXPECT_EQ(got, all);
  ASSERT_TRUE(master.Write(all)) << master.Error();
  // Cleared so that the second comparison cannot pass on bytes left from the first direction.
  std::fill(got.begin(), got.end(), 0);
  EXPECT_EQ(slave.Read(got.data(), got.size(), 1000, 100), 256) << slave.Error();
  EXPECT_EQ(got, all);
  // An echoing terminal would send the master's own bytes back to it, so silence here proves that
  // echo is off.
  EXPECT_EQ(master.Read(got.data(), 1, 50, 10), 0) << "nothing echoed";
}

}  // namespace
