// The relay between two real transports (loopback TCP, on every platform): bytes pass both
// ways unchanged and no sooner than the line's bit times allow; a side that leaves ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "Relay.h"
#include "TcpListener.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generous bounds for waits on the far end, in ms.
constexpr int kFirstByteMs = 3000;
constexpr int kByteGapMs = 1000;

// The next client of `listener` into `server`, within kFirstByteMs.
void AcceptOne(transport::TcpListener& listener, transport::Transport* server) {
  kalvera::Result<std::optional<transport::Transport>> accepted = listener.Accept(kFirstByteMs);
  ASSERT_TRUE(accepted) << accepted.Error();
  ASSERT_TRUE(accepted->has_value()) << "no client within " << kFirstByteMs << " ms";
  *server = std::move(**accepted);
}

// A connected pair of loopback TCP transports.
void Connect(transport::Transport* client, transport::Transport* server) {
  transport::TcpListener listener;
  kalvera::Result<void> listening = listener.Listen(0);
  ASSERT_TRUE(listening) << listening.Error();
  ASSERT_TRUE(client->Open("tcp:127.0.0.1:" + std::to_string(listener.Port()))) << client->Error();
  ASSERT_NO_FATAL_FAILURE(AcceptOne(listener, server));
}

// Sends `bytes` into one end and reads them from the other; answers the time it took.
Clock::duration Pass(transport::Transport& from, transport::Transport& to, const std::vector<uint8_t>& bytes) {
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(from.Write(bytes)) << from.Error();
  std::vector<uint8_t> got(bytes.size());
  EXPECT_EQ(to.Read(got.data(), got.size(), kFirstByteMs, kByteGapMs), static_cast<long>(bytes.size())) << to.Error();
  EXPECT_EQ(got, bytes);
  return Clock::now() - start;
}

TEST(Relay, PassesBytesBothWaysNoFasterThanTheLine) {
  transport::Transport master, near, far, instrument;
  Connect(&master, &near);
  Connect(&far, &instrument);
  wire::Relay relay(wire::LineSpeed{9600, 10});
  const kalvera::Result<void> started = relay.Start(std::move(near), std::move(far));
  ASSERT_TRUE(started) << started.Error();

  // 48 bytes out and 30 back: at least 50 ms and 31.25 ms on a 9600-baud line.
  std::vector<uint8_t> out(48), back(30);
  std::iota(out.begin(), out.end(), uint8_t{1});
  std::iota(back.begin(), back.end(), uint8_t{100});
  const auto there = Pass(master, instrument, out);
  const auto again = Pass(instrument, master, back);
  EXPECT_GE(there, std::chrono::microseconds(50000));
  EXPECT_GE(again, std::chrono::microseconds(31250));
  EXPECT_LT(there, std::chrono::seconds(2)) << "the relay holds bytes back";
  EXPECT_EQ(relay.BytesOut(), out.size());
  EXPECT_EQ(relay.BytesBack(), back.size());
  EXPECT_EQ(relay.Error(), "");

  // The instrument side leaves: the relay ends and says why.
  instrument.Close();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kFirstByteMs);
  while (relay.Error().empty() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(relay.Error(), "");
  relay.Stop();
}

TEST(Relay, ServesEachTcpClientOverAFreshFarConnection) {
  transport::TcpListener instruments;
  kalvera::Result<void> listening = instruments.Listen(0);
  ASSERT_TRUE(listening) << listening.Error();
  wire::Relay relay(wire::LineSpeed{115200, 10});
  const kalvera::Result<void> started = relay.StartTcp(0, "tcp:127.0.0.1:" + std::to_string(instruments.Port()));
  ASSERT_TRUE(started) << started.Error();
  for (int client = 0; client < 2; ++client) {
    transport::Transport master, instrument;
    ASSERT_TRUE(master.Open("tcp:127.0.0.1:" + std::to_string(relay.TcpPort()))) << master.Error();
    ASSERT_NO_FATAL_FAILURE(AcceptOne(instruments, &instrument));
    Pass(master, instrument, {0x81, 0x81, 0x52, 0x00, 0x00, 0x00, 0x53, 0x00});
    Pass(instrument, master, {0xFA, 0x00, 0x2C, 0x01, 0x64, 0x00, 0x2C, 0x01, 0xBB, 0x03});
  }
  relay.Stop();
  EXPECT_EQ(relay.BytesOut(), 16u);
  EXPECT_EQ(relay.BytesBack(), 20u);
}

}  // namespace
