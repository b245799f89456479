// The settings a run recommends and the round they give, against known answers.
#include <gtest/gtest.h>

#include "Recommendation.h"
#include "health_fixture.h"

using namespace bench;
using namespace bench::health;
using health_test::Counts;
using health_test::Device;
using health_test::Times;

// Checks Recommend and SpeedOf against results worked out by hand. A run is built from per-device
// counts and reply times, Recommend combines it with the settings and the line speed into a
// time-out, retry counts and a predicted round, and the tests compare the numbers or search the
// explanation texts. The line speed enters through the wire time of a request with its reply,
// which is the least a request costs in a round.
TEST(Recommendation, TimeoutRetriesAndLostAfterFollowTheRepliesAndFailures) {
  const struct {
    const char* what;
    std::vector<DeviceRun> devices;
    // With a failure share p and n retries, a read fails with p to the power n + 1. The expected
    // retries bring that below 1 in 10000: 0.009 squared is 0.000081, so one is enough, while 0.05
    // needs the fourth power, 0.00000625, hence three. At 0.3 the limit of three leaves 0.0081.
    // lost_after rises with what is left: 2 for 0.00000625, 3 for 0.000081, 5 for 0.0081.
    int timeout_ms, read_retry, lost_after;
  } cases[] = {
      {"fast replies: the least time-out, one retry, two reads in a row",
       {Device(1, {.good = 1000}, Times({{3, 1000}}))},
       kMinTimeoutMs,
       1,
       2},
      {"the slowest device sets the time-out, half as much again",
       {Device(1, {.good = 100}, Times({{3, 100}})), Device(2, {.good = 100}, Times({{400, 100}}))},
       600,
       1,
       2},
      {"rounded up to tens", {Device(1, {.good = 100}, Times({{401, 100}}))}, 610, 1, 2},
      {"0.9% failed: one retry leaves fewer than 1 in 10000",
       {Device(1, {.good = 991, .timeouts = 9}, Times({{10, 991}}))},
       50,
       1,
       3},
      {"5% failed: three retries", {Device(1, {.good = 950, .checksum = 50}, Times({{10, 950}}))}, 50, 3, 2},
      {"30% failed: three retries at most", {Device(1, {.good = 70, .shortReplies = 30}, Times({{10, 70}}))}, 50, 3, 5},
      {"late replies are left to the time-out",
       {Device(1, {.good = 900, .late = 100}, Times({{10, 900}, {400, 100}}))},
       600,
       1,
       2},
      {"a device that never answered keeps the configured time-out and says nothing of the line",
       {Device(1, {.timeouts = 100})},
       300,
       1,
       2},
  };
  // Left at the defaults, whose time-out of 300 ms is what the row without any reply expects back.
  Settings settings;
  for (const auto& c : cases) {
    HealthRun run;
    run.devices = c.devices;
    const Recommendation r = Recommend(run, settings, LineSpeed());
    EXPECT_EQ(r.timeout_ms, c.timeout_ms) << c.what << ": " << r.timeout_why;
    EXPECT_EQ(r.read_retry, c.read_retry) << c.what << ": " << r.read_retry_why;
    EXPECT_EQ(r.lost_after, c.lost_after) << c.what << ": " << r.lost_after_why;
  }
}

TEST(Recommendation, SaysWhenRetriesCannotMakeUpForTheLine) {
  HealthRun run;
  // 70 good and 30 short replies make the 100 attempts quoted in the text.
  run.devices = {Device(1, {.good = 70, .shortReplies = 30}, Times({{10, 70}}))};
  const Recommendation r = Recommend(run, Settings(), LineSpeed());
  EXPECT_NE(r.read_retry_why.find("30 of 100 attempts failed"), std::string::npos) << r.read_retry_why;
  EXPECT_NE(r.read_retry_why.find("repair the line"), std::string::npos) << r.read_retry_why;
}

TEST(Recommendation, TheRoundTakesEachRequestsReplyOrItsBytesOnTheWire) {
  // Two devices, one request a round each over 10 rounds: one answers within its bytes' wire
  // time (18 bytes at 9600 baud 8N1 are 18.75 ms), the other after 40 ms.
  HealthRun run;
  run.rounds = 10;
  run.seconds = 1;
  run.round_ms = 100;
  // 2 ms is less than the 18.75 ms on the wire, so the first device counts with 18.75 and the
  // second with its own 40.
  run.devices = {Device(1, {.good = 10}, Times({{2, 10}})), Device(2, {.good = 10}, Times({{40, 10}}))};
  Settings settings;
  const Recommendation r = Recommend(run, settings, LineSpeed());
  EXPECT_DOUBLE_EQ(r.requests_per_round, 2);
  EXPECT_DOUBLE_EQ(r.round_ms, 18.75 + 40);
  // The bound takes both requests at their wire time, as if no device needed time to think: 37.5
  // ms.
  EXPECT_DOUBLE_EQ(r.bound_ms, 2 * 18.75);
  // 20 requests of 8 bytes and 20 replies of 10 in one second: 360 bytes of 10 bits at 9600 baud.
  EXPECT_DOUBLE_EQ(r.wire_use, 0.375);

  settings.interval_ms = 5;
  settings.scan_ms = 50;
  // The interval is added once per request, giving 68.75 ms; the scan time of 50 is shorter and
  // changes nothing.
  EXPECT_DOUBLE_EQ(Recommend(run, settings, LineSpeed()).round_ms, 18.75 + 40 + 2 * 5);
  // Longer than the 68.75 ms of work, so the scan time now sets the round.
  settings.scan_ms = 200;
  EXPECT_DOUBLE_EQ(Recommend(run, settings, LineSpeed()).round_ms, 200);
}

TEST(LineSpeed, ComesFromTheLinkText) {
  const struct {
    const char* transport;
    // Bits on the wire per byte are one start bit, the data bits, a parity bit if there is one,
    // and the stop bits: 8N1 gives 10, 8E1 and 7O2 give 11.
    int baud, bits;
    const char* text;
  } cases[] = {
      {"serial:/dev/ttyUSB0:9600:8N1", 9600, 10, "9600 baud 8N1"},
      {"serial:/dev/ttyUSB0", 9600, 10, "9600 baud 8N1"},
      {"serial:/dev/ttyUSB0:19200:8E1", 19200, 11, "19200 baud 8E1"},
      {"COM3:115200:7O2", 115200, 11, "115200 baud 7O2"},
      {"tcp:127.0.0.1:4001", 9600, 10, "9600 baud 8N1 (assumed: a TCP link does not say its line's speed)"},
  };
  for (const auto& c : cases) {
    const LineSpeed s = SpeedOf(c.transport);
    EXPECT_EQ(s.baud, c.baud) << c.transport;
    EXPECT_EQ(s.bits_per_byte, c.bits) << c.transport;
    EXPECT_EQ(s.Text(), c.text) << c.transport;
  }
  // 198 bits at 19200 baud, 10.3125 ms; the parity bit has to be counted.
  EXPECT_DOUBLE_EQ(SpeedOf("serial:/dev/ttyUSB0:19200:8E1").WireMs(18), 18 * 11 * 1000.0 / 19200);
}
