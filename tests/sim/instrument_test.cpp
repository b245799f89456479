// The simulated controller and the bus: what the replies carry, how parameters, output and
// alarms behave, repeatability for a seed, and the faults as bytes on the line.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Bus.h"
#include "Instrument.h"

namespace {

using sim::Request;

// Falls back to a default reply after recording the failure, so the caller can go on comparing
// fields without touching an empty optional.
sim::Reply Must(std::optional<sim::Reply> reply) {
  EXPECT_TRUE(reply.has_value());
  return reply.value_or(sim::Reply());
}

// Reads carry value 0.
Request Read(uint8_t address, uint8_t parameter) { return Request{address, false, parameter, 0}; }
Request Write(uint8_t address, uint8_t parameter, uint16_t value) { return Request{address, true, parameter, value}; }

TEST(Instrument, FirstReplyCarriesTheInitialState) {
  sim::Instrument unit(1, 1);
  sim::Reply r = Must(unit.Handle(Read(1, sim::kSetPoint)));
  EXPECT_EQ(r.pv, 250);   // 50 below the set point
  EXPECT_EQ(r.svr, 300);  // the set point
  EXPECT_EQ(r.parm, 300);
  EXPECT_EQ(r.mv, 100);  // 50 + 100 * 50 / 100, at the upper limit
  EXPECT_EQ(r.alarm, 0);
}

TEST(Instrument, WritesChangeParametersAndReadsReturnThem) {
  const struct {
    uint8_t code;
    uint16_t value;
  } kCases[] = {{9, 1234}, {199, 0xFFFF}, {sim::kSetPoint, 450}, {50, 0x8000}};
  // One instrument takes all the writes in turn, so the set point of 450 from the third case is
  // still there for the check after the loop.
  sim::Instrument unit(3, 1);
  for (const auto& c : kCases) {
    SCOPED_TRACE("parameter " + std::to_string(c.code));
    EXPECT_EQ(Must(unit.Handle(Write(3, c.code, c.value))).parm, c.value);  // the reply already carries it
    EXPECT_EQ(Must(unit.Handle(Read(3, c.code))).parm, c.value);
    EXPECT_EQ(unit.Parameter(c.code), c.value);
  }
  EXPECT_EQ(Must(unit.Handle(Read(3, 0))).svr, 450);  // SVR follows the written set point
  EXPECT_EQ(Must(unit.Handle(Read(3, 10))).parm, 0);  // untouched parameters stay 0
}

TEST(Instrument, ParameterCodesFrom200GetNoAnswer) {
  sim::Instrument unit(1, 1);
  // Code 199 is the last one answered and 200 the first that is not, for reads as well as writes.
  EXPECT_FALSE(unit.Handle(Read(1, 200)).has_value());
  EXPECT_FALSE(unit.Handle(Write(1, 255, 7)).has_value());
  EXPECT_TRUE(unit.Handle(Read(1, 199)).has_value());
}

// Each case writes one parameter into a fresh instrument (PV 250, SV 300) and looks at the
// reply to that write.
TEST(Instrument, OutputAndAlarmsFollowTheProcessValue) {
  // The output is 50 + 100 * (SV - PV) / band, held between the limits. With band 200 that is 50 +
  // 100 * 50 / 200 = 75; with the set point at 200 it is 50 - 50 = 0; with 900 it would be 700 and
  // is held at 100. The deviation is 50 at the start, so a band of 49 raises the alarm, while a
  // band of 0 switches it off.
  const struct {
    const char* name;
    uint8_t code;
    int16_t value;
    int mv;
    uint8_t alarm;
  } kCases[] = {
      {"band 200 halves the gain", sim::kProportionalBand, 200, 75, 0},
      {"no error gives half output", sim::kSetPoint, 250, 50, 0},
      {"PV above SV closes the output", sim::kSetPoint, 200, 0, 0},
      {"output low limit", sim::kOutputLow, 120, 120, 0},
      {"output high limit", sim::kOutputHigh, 60, 60, 0},
      {"high alarm below PV", sim::kHighAlarm, 249, 100, sim::kHighAlarmBit},
      {"high alarm at PV", sim::kHighAlarm, 250, 100, 0},
      {"low alarm above PV", sim::kLowAlarm, 251, 100, sim::kLowAlarmBit},
      {"deviation alarm band 49", sim::kDeviationAlarm, 49, 100, sim::kDeviationAlarmBit},
      {"deviation alarm off", sim::kDeviationAlarm, 0, 100, 0},
      {"set point far off: deviation", sim::kSetPoint, 900, 100, sim::kDeviationAlarmBit},
  };
  for (const auto& c : kCases) {
    // A new instrument for each case keeps the limits and alarms of one row out of the next.
    sim::Instrument unit(1, 1);
    sim::Reply r = Must(unit.Handle(Write(1, c.code, static_cast<uint16_t>(c.value))));
    EXPECT_EQ(r.mv, c.mv) << c.name;
    EXPECT_EQ(r.alarm, c.alarm) << c.name;
  }
}

TEST(Instrument, ProcessValueSettlesAroundTheSetPointAndRaisesAlarmsOnTheWay) {
  sim::Instrument unit(1, 42);
  unit.Handle(Write(1, sim::kHighAlarm, 700));
  unit.Handle(Write(1, sim::kSetPoint, 800));  // a step above the high alarm
  bool high_alarm_seen = false;
  // No time passes between these reads, so it is the requests themselves that move the process
  // value. The bit is collected over the whole run because the alarm need not be set in any
  // particular reply.
  for (int i = 0; i < 200; ++i) high_alarm_seen |= (Must(unit.Handle(Read(1, 0))).alarm & sim::kHighAlarmBit) != 0;
  EXPECT_TRUE(high_alarm_seen);
  sim::Reply r = Must(unit.Handle(Read(1, 0)));
  // The reply field is unsigned; the cast gives back the sign before the difference is taken.
  int pv = static_cast<int16_t>(r.pv);
  EXPECT_LE(std::abs(pv - 800), 20) << "PV " << pv;
  // With a band of 100 an error of 20 moves the output by 20, so this tolerance matches the one on
  // the process value.
  EXPECT_NEAR(r.mv, 50, 20);  // near the set point the output sits around its middle
}

TEST(Instrument, NegativeProcessValuesTravelAsTwoComplement) {
  sim::Instrument unit(1, 1);
  // Without noise and with a lag of 1 the process value lands exactly on the set point, so one
  // value can be compared. As an unsigned 16-bit field, -40 is 65496.
  unit.Handle(Write(1, sim::kNoise, 0));
  unit.Handle(Write(1, sim::kLag, 1));
  unit.Handle(Write(1, sim::kSetPoint, static_cast<uint16_t>(-40)));
  EXPECT_EQ(Must(unit.Handle(Read(1, 0))).pv, static_cast<uint16_t>(-40));
}

// Reads addresses 1 and 2 in turn, 30 times each, and lists the values in the order they came.
// Each reply must parse without an error, so the bus may hold no fault that spoils or withholds an
// answer.
std::vector<uint16_t> ProcessValues(sim::Bus& bus) {
  std::vector<uint16_t> values;
  for (int i = 0; i < 60; ++i) {
    std::optional<sim::Answer> a = bus.Handle(Read(static_cast<uint8_t>(1 + i % 2), 0));
    sim::Reply r;
    EXPECT_TRUE(a && sim::ParseReply(a->bytes.data(), a->bytes.size(), static_cast<uint8_t>(1 + i % 2), &r) ==
                         sim::FrameError::None);
    values.push_back(r.pv);
  }
  return values;
}

std::vector<uint16_t> ProcessValues(uint32_t seed) {
  // Built anew on each call, so two runs with one seed start from the same state.
  sim::Bus bus({1, 2}, seed);
  return ProcessValues(bus);
}

TEST(Bus, RunsRepeatForASeedAndDifferAcrossSeeds) {
  EXPECT_EQ(ProcessValues(7), ProcessValues(7));
  EXPECT_NE(ProcessValues(7), ProcessValues(8));
}

TEST(Bus, AResetInstrumentRepeatsItsRunAndKeepsItsFault) {
  sim::Bus bus({1, 2}, 7);
  // Taken before anything else is asked of the bus, so it is the run from the initial state that
  // the last line compares with.
  const std::vector<uint16_t> first = ProcessValues(bus);
  ASSERT_TRUE(bus.Handle(Write(1, 25, 77)));
  ASSERT_TRUE(bus.SetFault(2, {sim::FaultKind::BadChecksum, 0}));
  ASSERT_TRUE(bus.Reset(1));
  // Both instruments go back to the start, as the list mixes values from the two.
  ASSERT_TRUE(bus.Reset(2));
  EXPECT_FALSE(bus.Reset(3));
  EXPECT_EQ(bus.Parameter(1, 25), 0) << "a written parameter outlived the reset";
  EXPECT_EQ(bus.Faults().at(2).kind, sim::FaultKind::BadChecksum);
  // The bad checksum outlived the reset and would fail the parse in the second run, so it is
  // cleared first.
  ASSERT_TRUE(bus.SetFault(2, {}));
  EXPECT_EQ(ProcessValues(bus), first);
}

TEST(Bus, FaultsShapeTheAnswer) {
  sim::Bus bus({1, 2, 3, 4, 5, 6}, 1);
  // One fault per address, with address 1 left healthy for comparison.
  ASSERT_TRUE(bus.SetFault(2, {sim::FaultKind::Silent, 0}));
  ASSERT_TRUE(bus.SetFault(3, {sim::FaultKind::BadChecksum, 0}));
  ASSERT_TRUE(bus.SetFault(4, {sim::FaultKind::Truncate, 0}));
  ASSERT_TRUE(bus.SetFault(5, {sim::FaultKind::Slow, 200}));
  ASSERT_TRUE(bus.SetFault(6, {sim::FaultKind::Late, 300}));
  EXPECT_FALSE(bus.SetFault(9, {sim::FaultKind::Silent, 0}));

  std::optional<sim::Answer> healthy = bus.Handle(Read(1, 0));
  ASSERT_TRUE(healthy);
  EXPECT_EQ(healthy->bytes.size(), sim::kReplySize);
  EXPECT_EQ(healthy->delay_ms, 0);

  EXPECT_FALSE(bus.Handle(Write(2, 9, 77)));
  EXPECT_EQ(bus.Parameter(2, 9), 0) << "a silent instrument takes no write in";

  std::optional<sim::Answer> badsum = bus.Handle(Read(3, 0));
  ASSERT_TRUE(badsum);
  sim::Reply r;
  EXPECT_EQ(sim::ParseReply(badsum->bytes.data(), badsum->bytes.size(), 3, &r), sim::FrameError::BadChecksum);
  // The checksum travels low byte first in the last two bytes, and this fault sends it one too
  // high.
  EXPECT_EQ(sim::ReplyChecksum(badsum->bytes.data(), 3) + 1, badsum->bytes[8] | (badsum->bytes[9] << 8));

  std::optional<sim::Answer> truncated = bus.Handle(Write(4, 9, 77));
  ASSERT_TRUE(truncated);
  EXPECT_EQ(truncated->bytes.size(), sim::kTruncatedReplySize);
  EXPECT_EQ(bus.Parameter(4, 9), 77) << "a truncating instrument still took the write in";

  // The delay is only reported in the answer; the bus does not wait for it, so the test needs no
  // sleep.
  EXPECT_EQ(bus.Handle(Read(5, 0))->delay_ms, 200);
  // A late reply is given the master's time-out, here 300 ms, and a margin is added so that it
  // falls behind it.
  EXPECT_EQ(bus.Handle(Read(6, 0))->delay_ms, 300 + sim::kLateMarginMs);
  EXPECT_FALSE(bus.Handle(Read(7, 0))) << "no instrument at address 7";
}

TEST(Bus, AFlappingInstrumentIsSilentInTheDownPartOfEachCycle) {
  sim::Bus bus({1}, 1);
  // The same start goes to the fault and to the requests, so the phase is exact and does not
  // depend on how fast the test runs.
  const auto start = sim::Bus::Clock::now();
  ASSERT_TRUE(bus.SetFault(1, {sim::FaultKind::Flap, 0, 300, 100}, start));
  // A cycle lasts 300 + 100 = 400 ms. At 700 ms the instrument is 300 ms into its second cycle and
  // goes silent; 1200 ms is the start of the fourth, so it answers again.
  const struct {
    int at_ms;
    bool answers;
  } cases[] = {{0, true},   {299, true}, {300, false}, {399, false},
               {400, true}, {699, true}, {700, false}, {1200, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(bus.Handle(Read(1, 0), start + std::chrono::milliseconds(c.at_ms)).has_value(), c.answers) << c.at_ms;
  }
}

TEST(Bus, NoisePutsOneStrayByteBeforeInsideOrAfterAShareOfReplies) {
  sim::Bus bus({1}, 1);
  // The last value is the share of replies that get a stray byte. At 0.5 about 200 of the 400 are
  // expected on either side, and the bounds of 120 leave plenty of room.
  ASSERT_TRUE(bus.SetFault(1, {sim::FaultKind::Noise, 0, 0, 0, 0.5}));
  int noisy = 0, clean = 0, inside = 0;
  for (int i = 0; i < 400; ++i) {
    const std::optional<sim::Answer> answer = bus.Handle(Read(1, 0));
    ASSERT_TRUE(answer);
    sim::Reply reply;
    // A reply of the normal length must be untouched, so noise may add a byte but not change one.
    if (answer->bytes.size() == sim::kReplySize) {
      EXPECT_EQ(sim::ParseReply(answer->bytes.data(), answer->bytes.size(), 1, &reply), sim::FrameError::None);
      ++clean;
      continue;
    }
    ASSERT_EQ(answer->bytes.size(), sim::kReplySize + 1);
    ++noisy;
    // Inside unless the reply is whole at the front or at the back.
    const bool whole_at_back =
        sim::ParseReply(answer->bytes.data() + 1, sim::kReplySize, 1, &reply) == sim::FrameError::None;
    const bool whole_at_front =
        sim::ParseReply(answer->bytes.data(), sim::kReplySize, 1, &reply) == sim::FrameError::None;
    // A stray byte equal to its neighbour at either end leaves a whole reply there and is not
    // counted as inside, so this count can come out a little low.
    if (!whole_at_back && !whole_at_front) ++inside;
  }
  EXPECT_GT(noisy, 120);
  EXPECT_GT(clean, 120);
  EXPECT_GT(inside, 60);
  ASSERT_TRUE(bus.SetFault(1, {sim::FaultKind::Noise, 0, 0, 0, 0.0}));
  EXPECT_EQ(bus.Handle(Read(1, 0))->bytes.size(), sim::kReplySize) << "rate 0 adds nothing";
}

TEST(Bus, FaultsHeldBackAnswerAsHealthyAndComeBack) {
  sim::Bus bus({1}, 1);
  ASSERT_TRUE(bus.SetFault(1, {sim::FaultKind::Silent, 0}));
  EXPECT_FALSE(bus.Handle(Read(1, 0)));
  // Holding back does not clear the fault: address 1 is silent again as soon as faults are active.
  // Setting the kind to None is what removes it for good.
  bus.SetFaultsActive(false);
  EXPECT_TRUE(bus.Handle(Read(1, 0)));
  bus.SetFaultsActive(true);
  EXPECT_FALSE(bus.Handle(Read(1, 0)));
  ASSERT_TRUE(bus.SetFault(1, {sim::FaultKind::None, 0}));
  EXPECT_TRUE(bus.Handle(Read(1, 0)));
}

}  // namespace
