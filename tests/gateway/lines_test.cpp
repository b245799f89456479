// Several lines in one gateway, over the real driver, kernel and simulated instruments: a line
// that cannot be opened and a line whose instruments are silent, beside a healthy one.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "ChildProcess.h"
#include "Gateway.h"
#include "gateway_fixture.h"
#include "in_process.h"

namespace {

using namespace gateway;
using gwtest::ConfigOf;
using gwtest::WaitUntil;
using Clock = std::chrono::steady_clock;

TEST(GatewayLines, ASilentAndAnUnopenableLineLeaveTheHealthyOnePollingAndAreRetried) {
  gwtest::SimulatedLine healthy({1, 2});
  gwtest::SimulatedLine silent({9});  // nobody at the addresses the line polls
  const std::string nowhere = "tcp:127.0.0.1:" + std::to_string(testproc::FreeLoopbackPort());
  Log log;
  Gateway gateway(&log);
  const Clock::time_point applied = Clock::now();
  gateway.Apply(
      ConfigOf({{"lines",
                 {gwtest::LineObject("healthy", healthy.transport, {1, 2}, {"PV1:0", "PV2:0"}),
                  gwtest::LineObject("silent", silent.transport, {1, 2}, {"PV1:0", "PV2:0"}, {{"lostAfter", 1000}}),
                  gwtest::LineObject("nowhere", nowhere, {1}, {"PV1:0"})}}}));
  const Line& h = *gateway.Find("healthy");
  const Line& s = *gateway.Find("silent");
  const Line& n = *gateway.Find("nowhere");

  ASSERT_TRUE(WaitUntil([&] { return h.View().up && s.View().scans >= 1; }));
  EXPECT_EQ(s.View().state, LineView::State::kPolling);
  EXPECT_FALSE(s.View().up);
  EXPECT_EQ(s.View().reason, "no device answers");

  // Every round of the silent line waits out its time-outs (its devices are never given up); the healthy line's rounds
  // go on meanwhile at their own pace, several per silent round.
  const uint64_t silent_from = s.View().scans, healthy_from = h.View().scans;
  ASSERT_TRUE(WaitUntil([&] { return s.View().scans >= silent_from + 2; }));
  EXPECT_GE(h.View().scans - healthy_from, 2 * (s.View().scans - silent_from));
  EXPECT_TRUE(h.View().up);
  EXPECT_EQ(h.View().devices_up, 2);

  // The unopenable line is down and tried again, each time after twice as long: by the time T
  // (in seconds) since the first try, at most 1 + log2(T + 1) tries can have started.
  ASSERT_TRUE(WaitUntil([&] { return n.View().starts >= 3; }));
  const double elapsed_s = std::chrono::duration<double>(Clock::now() - applied).count();
  EXPECT_LE(static_cast<double>(n.View().starts), 1 + std::floor(std::log2(elapsed_s + 1)));
  EXPECT_EQ(n.View().state, LineView::State::kRetrying);
  EXPECT_NE(n.View().reason.find("cannot connect"), std::string::npos) << n.View().reason;
  EXPECT_EQ(gateway.StatusText().rfind("1 of 3 lines up; down: silent (no device answers), nowhere (", 0), 0)
      << gateway.StatusText();
}

}  // namespace
