// The line's schedule with times named by the test: one byte time per byte after it was sent
// or after the byte before, whichever is later, with no drift over long runs.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "Pacer.h"

namespace {

using std::chrono::nanoseconds;
using TimePoint = wire::Pacer::TimePoint;

struct Send {
  int64_t at_ns;
  size_t count;
};
struct Check {
  int64_t at_ns;
  size_t arrived;  // bytes arrived in all by then
};

TEST(Pacer, BytesArriveOneByteTimeApartAfterTheyAreSent) {
  const struct {
    const char* what;
    int baud;
    int bits;
    std::vector<Send> sends;
    std::vector<Check> checks;
  } cases[] = {
      // 9600 baud, 10 bits: 1 041 666.7 ns a byte, arrivals on whole ns below the exact times.
      {"a request at 9600 baud", 9600, 10, {{0, 8}}, {{0, 0}, {1041665, 0}, {1041666, 1}, {8333332, 7}, {8333333, 8}}},
      {"bytes sent while the line is busy queue behind",
       9600,
       10,
       {{0, 2}, {500000, 2}},
       {{2083333, 2}, {3124999, 2}, {3125000, 3}, {4166666, 4}}},
      {"an idle line starts with the next byte",
       9600,
       10,
       {{0, 1}, {10000000, 1}},
       {{1041666, 1}, {11041665, 1}, {11041666, 2}}},
      {"a transaction of 18 bytes at 115200 baud", 115200, 10, {{0, 18}}, {{1562499, 17}, {1562500, 18}}},
      {"8E1 takes 11 bits a byte", 9600, 11, {{0, 2}}, {{1145832, 0}, {1145833, 1}, {2291666, 2}}},
      {"no drift: 9600 bytes take exactly ten seconds",
       9600,
       10,
       {{0, 9600}},
       {{9999999999, 9599}, {10000000000, 9600}}},
  };
  const TimePoint t0{};
  for (const auto& c : cases) {
    wire::Pacer line(c.baud, c.bits);
    std::vector<uint8_t> sent;
    std::vector<uint8_t> arrived;
    size_t next_send = 0;
    for (const Check& check : c.checks) {
      // Sends happen at their times, interleaved with the checks in time order.
      while (next_send < c.sends.size() && c.sends[next_send].at_ns <= check.at_ns) {
        std::vector<uint8_t> bytes(c.sends[next_send].count);
        std::iota(bytes.begin(), bytes.end(), static_cast<uint8_t>(sent.size()));
        line.Send(bytes.data(), bytes.size(), t0 + nanoseconds(c.sends[next_send].at_ns));
        sent.insert(sent.end(), bytes.begin(), bytes.end());
        ++next_send;
      }
      const std::vector<uint8_t> now = line.TakeArrived(t0 + nanoseconds(check.at_ns));
      arrived.insert(arrived.end(), now.begin(), now.end());
      EXPECT_EQ(arrived.size(), check.arrived) << c.what << " at " << check.at_ns << " ns";
    }
    EXPECT_EQ(arrived, std::vector<uint8_t>(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(arrived.size())))
        << c.what << ": bytes arrive as sent, in order";
  }
}

TEST(Pacer, TellsWhenTheNextByteArrives) {
  wire::Pacer line(9600, 10);
  const TimePoint t0{};
  EXPECT_TRUE(line.Idle());
  const uint8_t bytes[] = {1, 2};
  line.Send(bytes, sizeof bytes, t0);
  EXPECT_FALSE(line.Idle());
  EXPECT_EQ(line.NextArrival(), t0 + nanoseconds(1041666));
  line.TakeArrived(t0 + nanoseconds(1041666));
  EXPECT_EQ(line.NextArrival(), t0 + nanoseconds(2083333));
  EXPECT_EQ(line.TakeArrived(t0 + nanoseconds(5000000)), std::vector<uint8_t>{2});
  EXPECT_TRUE(line.Idle());
}

}  // namespace
