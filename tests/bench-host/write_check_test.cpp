// The bench host's write rules: which writes it allows, what it says about rounding and about
// the instrument's sign rule, and a write confirmed through the real driver, kernel and
// simulated controllers, asked for from a thread that did not start the driver.
#include <gtest/gtest.h>

#include <thread>

#include "ChannelSession.h"
#include "DriverModule.h"
#include "Fault.h"
#include "OwnSimulator.h"
#include "WriteCheck.h"

namespace {

using namespace bench;

std::vector<RegisterRange> DriverRegisters() {
  DriverModule driver;
  std::string error;
  // EXPECT is used because an ASSERT can't return from a function that has a result; after a
  // failed load the caller's own checks on the list have to stop the test.
  const kalvera::Result<void> loaded = driver.Load();
  EXPECT_TRUE(loaded) << loaded.Error();
  return driver.Registers();
}

TEST(WriteCheck, TheDriverListsItsRegistersWithTheirRanges) {
  const std::vector<RegisterRange> ranges = DriverRegisters();
  // This has to be an ASSERT: the loop and the fixed indexes 3 (PARM) and 4 (Q_SUM) below rely on
  // exactly six entries.
  ASSERT_EQ(ranges.size(), 6u);
  const char* names[] = {"PV", "SVR", "ALARM", "PARM", "Q_SUM", "MV"};
  for (size_t i = 0; i < ranges.size(); ++i) EXPECT_EQ(ranges[i].name, names[i]);
  EXPECT_EQ(ranges[3].min, -9999);
  EXPECT_EQ(ranges[3].max, 30000);
  EXPECT_EQ(ranges[4].max, 999999999);
}

TEST(WriteCheck, OnlyParametersWithinTheirRangeAreWritten) {
  const std::vector<RegisterRange> ranges = DriverRegisters();
  // The range is applied to the rounded value: 30000.4 becomes 30000 and is allowed, 30000.6
  // becomes 30001 and is refused. A note is expected only where rounding changes the number, so
  // "5." and "007" have none, and it names the even rule only for exact halves.
  struct Case {
    const char* tag;
    const char* value;
    const char* error;  // part of the error line; null when the write is allowed
    // This and the note are compared only for allowed writes; in the refused rows they are
    // fillers.
    int64_t rounded;
    const char* note;
  } cases[] = {
      {"PARM1:0", "350", nullptr, 350, ""},
      {"parm2:25", "-1234", nullptr, -1234, ""},
      {"PARM1:0", "+30000", nullptr, 30000, ""},
      {"PARM1:0", "+5", nullptr, 5, ""},
      {"PARM1:0", "007", nullptr, 7, ""},
      {"PARM1:0", "-0", nullptr, 0, ""},
      {"Parm1:0", "5.", nullptr, 5, ""},
      {"PARM1:0", ".5", nullptr, 0, ".5 is sent as 0 (a half goes to the even integer)"},
      {"PARM1:0", "-9999", nullptr, -9999, ""},
      {"PARM1:0", "12.5", nullptr, 12, "12.5 is sent as 12 (a half goes to the even integer)"},
      {"PARM1:0", "13.5", nullptr, 14, "13.5 is sent as 14 (a half goes to the even integer)"},
      {"PARM1:0", "12.7", nullptr, 13, "12.7 is sent as 13"},
      {"PARM1:0", "-0.4", nullptr, 0, "-0.4 is sent as 0"},
      {"PARM1:0", "30000.4", nullptr, 30000, "30000.4 is sent as 30000"},
      {"PARM1:0", "30000.6", "outside the parameter's range -9999..30000", 0, ""},
      {"PARM1:0", "-10000", "outside the parameter's range -9999..30000", 0, ""},
      {"PARM1:0", "70000", "outside the parameter's range -9999..30000", 0, ""},
      {"PARM1:0", "1e3", "'1e3' is not a decimal number", 0, ""},
      {"PARM1:0", "abc", "'abc' is not a decimal number", 0, ""},
      {"PARM1:0", "", "'' is not a decimal number", 0, ""},
      {"PARM1:0", "1.2.3", "'1.2.3' is not a decimal number", 0, ""},
      {"PARM1:0", " 5", "' 5' is not a decimal number", 0, ""},
      {"PV1:0", "5", "PV1:0 is read-only", 0, ""},
      {"ALARM1:0.3", "1", "ALARM1:0.3 is read-only", 0, ""},
      {"SVR1:0", "1", "SVR1:0 is read-only", 0, ""},
      {"MV1:0", "1", "MV1:0 is read-only", 0, ""},
      {"Q_SUM1:0", "1", "Q_SUM1:0 is read-only", 0, ""},
      {"COMMLINK", "1", "COMMLINK is read-only", 0, ""},
      {"ENDEVICELINK1:", "0", "ENDEVICELINK1: is read-only", 0, ""},
      {"XY1:0", "1", "'XY1:0' is not a register of the driver", 0, ""},
      {"PARM999:0", "1", "'PARM999:0' is not a register of the driver", 0, ""},
      {"devicelink1:", "1", "devicelink1: is read-only", 0, ""},
  };
  for (const Case& c : cases) {
    const kalvera::Result<WritePlan> planned = PlanWrite(c.tag, c.value, ranges);
    const std::string error = planned ? std::string() : planned.Error();
    EXPECT_EQ(planned.Ok(), c.error == nullptr) << c.tag << "=" << c.value << ": " << error;
    if (c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.tag << "=" << c.value << ": " << error;
      EXPECT_EQ(error.find('\n'), std::string::npos);
    } else if (planned) {
      const WritePlan& plan = *planned;
      // The plan keeps tag and value as typed, such as "parm2:25" and "+30000", while the text
      // meant for the kernel is the plain integer: "007" becomes "7" and "-0" becomes "0".
      EXPECT_EQ(plan.tag, c.tag);
      EXPECT_EQ(plan.value, c.value);
      EXPECT_EQ(plan.rounded, c.rounded) << c.value;
      EXPECT_EQ(plan.kernel_value, std::to_string(c.rounded)) << c.value;
      EXPECT_EQ(plan.note, c.note) << c.value;
    }
  }
}

TEST(WriteCheck, AListWithoutAParameterRegisterRefusesEveryWrite) {
  // The limits come from the list passed in, not from constants, so a correct PARM address is
  // still refused when the list has no entry for it.
  const kalvera::Result<WritePlan> plan = PlanWrite("PARM1:0", "1", {{"PV", -9999, 30000}});
  ASSERT_FALSE(plan);
  EXPECT_NE(plan.Error().find("no PARM register"), std::string::npos) << plan.Error();
}

TEST(WriteCheck, ReadBackFollowsTheSignRule) {
  // From 10000 up the instrument's value comes back less 65536: 10000 - 65536 = -55536 and 30000 -
  // 65536 = -35536, while 9999 comes back unchanged. Such a write is confirmed only by the shifted
  // number, so 10000 read as 10000 doesn't count, and only the shifted cases carry an explanation.
  struct Case {
    int64_t rounded;
    double read_back;
    bool confirms;
    bool explained;
  } cases[] = {
      {350, 350, true, false},     {-1234, -1234, true, false},  {9999, 9999, true, false}, {10000, -55536, true, true},
      {30000, -35536, true, true}, {10000, 10000, false, false}, {350, 351, false, false},  {-1, -1, true, false},
      {0, 0, true, false},         {-9999, -9999, true, false},  {12, 12.5, false, false},
  };
  for (const Case& c : cases) {
    WritePlan plan;
    plan.tag = "PARM1:0";
    plan.rounded = c.rounded;
    // The text is filled beforehand so that a call that leaves it untouched fails the cases that
    // expect no explanation.
    std::string explanation = "stale";
    EXPECT_EQ(ReadBackConfirms(plan, c.read_back, &explanation), c.confirms) << c.rounded << " / " << c.read_back;
    EXPECT_EQ(!explanation.empty(), c.explained) << c.rounded << ": " << explanation;
  }
  WritePlan plan;
  plan.rounded = 10000;
  std::string explanation;
  ASSERT_TRUE(ReadBackConfirms(plan, -55536, &explanation));
  EXPECT_NE(explanation.find("10000 reads back as -55536"), std::string::npos) << explanation;
}

TEST(WriteCheck, SplitNeedsATagAndAnEqualsSign) {
  // The split is at the first equals sign and the rest belongs to the value, here "1=2"; whether
  // that is a number isn't decided at this step.
  const kalvera::Result<WriteText> split = SplitWrite("PARM1:0=1=2");
  ASSERT_TRUE(split) << split.Error();
  EXPECT_EQ(split->tag, "PARM1:0");
  EXPECT_EQ(split->value, "1=2");
  EXPECT_FALSE(SplitWrite("PARM1:0"));
  const kalvera::Result<WriteText> untagged = SplitWrite("=5");
  ASSERT_FALSE(untagged);
  EXPECT_NE(untagged.Error().find("'=5' is not TAG=VALUE"), std::string::npos) << untagged.Error();
}

// Writes through the whole stack and reads back from the simulated controller; the writes are
// asked for from another thread than the one that opened the channel, as a web or MQTT front
// end does.
TEST(WriteCheck, WritesAreConfirmedByTheInstrumentFromAnyThread) {
  Settings settings;
  settings.devices = {{1, 1}};
  settings.tags = {"PARM1:25", "PARM1:26", "PV1:0"};
  // Declared before the channel, so it is destroyed after it: when an ASSERT leaves the test
  // early, the channel still goes first and the simulator it talks to outlives it.
  OwnSimulator own;
  std::string error;
  const kalvera::Result<void> started = StartOwnSimulator(settings.devices, false, &own);
  ASSERT_TRUE(started) << started.Error();
  // The endpoint is taken from the started simulator, so this has to come after the start and
  // before Open.
  settings.transport = own.transport;
  ChannelSession channel;
  const kalvera::Result<void> opened = channel.Open(settings);
  ASSERT_TRUE(opened) << opened.Error();
  const kalvera::Result<Snapshot> scanned = channel.WaitForScans(1, channel.RoundLimitMs());
  ASSERT_TRUE(scanned) << scanned.Error();
  const std::vector<RegisterRange> ranges = DriverRegisters();

  struct Case {
    // The same index picks the address from settings.tags for the plan and names the tag to
    // WriteAndConfirm, so both must use the order of settings.tags.
    int tag_index;
    const char* value;
    const char* read_back;
    const char* says;
  } cases[] = {
      {0, "-1234", "-1234", "PARM1:25: wrote -1234, read back -1234"},
      {1, "12.5", "12", "PARM1:26: wrote 12.5 (12.5 is sent as 12 (a half goes to the even integer)), read back 12"},
      {0, "10000", "-55536", "10000 reads back as -55536"},
  };
  for (const Case& c : cases) {
    const kalvera::Result<WritePlan> planned =
        PlanWrite(settings.tags[static_cast<size_t>(c.tag_index)], c.value, ranges);
    ASSERT_TRUE(planned) << planned.Error();
    const WritePlan& plan = *planned;
    WriteOutcome outcome;
    // The thread works on outcome, plan and c by reference. Joining it before the checks keeps
    // them alive for as long as it runs and makes its result visible here.
    std::thread writer([&] { outcome = WriteAndConfirm(channel, c.tag_index, plan); });
    writer.join();
    EXPECT_TRUE(outcome.confirmed) << outcome.message;
    EXPECT_EQ(outcome.read_back, c.read_back) << outcome.message;
    // Only a part is searched for, since the 10000 case looks just for the explanation of the sign
    // rule within the longer message.
    EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
  }
  EXPECT_EQ(channel.Close(), 0);
}

// A device that stops answering keeps its last value in the kernel; a failed write names what
// came back over its attempts and gives no read-back, least of all that stale value.
TEST(WriteCheck, AFailedWriteSaysWhatCameBackAndShowsNoStaleValue) {
  Settings settings;
  settings.devices = {{1, 1}};
  settings.tags = {"PARM1:25", "PV1:0"};
  // A short timeout keeps the case without any answer quick, as its attempts can end only by
  // running out of time.
  settings.timeout_ms = 50;
  OwnSimulator own;
  std::string error;
  const kalvera::Result<void> started = StartOwnSimulator(settings.devices, false, &own);
  ASSERT_TRUE(started) << started.Error();
  settings.transport = own.transport;
  ChannelSession channel;
  const kalvera::Result<void> opened = channel.Open(settings);
  ASSERT_TRUE(opened) << opened.Error();
  const kalvera::Result<Snapshot> scanned = channel.WaitForScans(1, channel.RoundLimitMs());
  ASSERT_TRUE(scanned) << scanned.Error();
  const Snapshot& first = *scanned;
  // A real value must have been read before the first fault. Otherwise there would be no stale
  // value to show, and the empty read-back expected below would prove nothing.
  ASSERT_TRUE(first.tags[0].value.is_number());
  const std::vector<RegisterRange> ranges = DriverRegisters();

  struct Case {
    sim::FaultKind fault;
    const char* says;
  } cases[] = {
      {sim::FaultKind::Silent, "the write to PARM1:25 failed: no answer from the instrument after 2 attempts"},
      {sim::FaultKind::BadChecksum,
       "the write to PARM1:25 failed: no reply confirmed it after 2 attempts: checksum errors"},
      {sim::FaultKind::Truncate, "the write to PARM1:25 failed: no reply confirmed it after 2 attempts: short replies"},
  };
  // The cases run on one open channel and no fault is cleared between them, so each new fault
  // replaces the last without a healthy spell, and a message must name only what its own attempts
  // met.
  for (const Case& c : cases) {
    sim::Fault fault;
    fault.kind = c.fault;
    ASSERT_TRUE(own.simulator->Instruments().SetFault(1, fault));
    // The read under way when the fault came may have been answered still: a round later none is.
    const kalvera::Result<Snapshot> faulty = channel.Read();
    ASSERT_TRUE(faulty) << faulty.Error();
    const kalvera::Result<Snapshot> later = channel.WaitForScans(faulty->scans + 1, 2 * channel.RoundLimitMs());
    ASSERT_TRUE(later) << later.Error();
    // The plan itself is valid, as 5 lies within the range, so the failure can only come from the
    // exchange with the instrument.
    const kalvera::Result<WritePlan> planned = PlanWrite("PARM1:25", "5", ranges);
    ASSERT_TRUE(planned) << planned.Error();
    const WritePlan& plan = *planned;
    const WriteOutcome outcome = WriteAndConfirm(channel, 0, plan);
    EXPECT_FALSE(outcome.confirmed) << outcome.message;
    // The whole message is compared here, not a part of it, so a stale value added to its end
    // would fail the test.
    EXPECT_EQ(outcome.message, c.says);
    EXPECT_EQ(outcome.read_back, "") << outcome.message;
  }
  EXPECT_EQ(channel.Close(), 0);
}

}  // namespace
