// The restore's rules: which saved values the driver can write and as what, and the writes
// carried out through the real driver, kernel and simulated controllers, stopped by a device
// that stops answering or by Ctrl-C with a report that matches what the instrument holds.
#include <gtest/gtest.h>

#include <csignal>

#include "DriverModule.h"
#include "OwnSimulator.h"
#include "ParameterRead.h"
#include "ParameterRestore.h"

namespace {

using namespace bench;

// Returns a vector of its own, which the tests go on using after the module object is gone.
std::vector<RegisterRange> DriverRegisters() {
  DriverModule driver;
  std::string error;
  const kalvera::Result<void> loaded = driver.Load();
  // ASSERT_TRUE would not compile in a function that returns a value, so a failed load is recorded
  // and the calling test carries on.
  EXPECT_TRUE(loaded) << loaded.Error();
  return driver.Registers();
}

// Saved values from -9999 up are written as they are; lower ones get 65536 added first, and the
// sum must be within the parameter's range. So -35536 becomes 30000, the highest value allowed,
// while -35535 becomes 30001 and is refused.
TEST(ParameterRestore, ASavedValueIsWrittenAsTheFieldItWasReadFromWithinTheDriversRange) {
  const std::vector<RegisterRange> registers = DriverRegisters();
  const struct {
    int64_t saved;
    int64_t written;      // when it can be
    // A null here marks a case that must be planned; otherwise `written` is just a filler 0 and is
    // not looked at.
    const char* refused;  // the error line when it cannot
  } cases[] = {
      {0, 0, nullptr},
      {9999, 9999, nullptr},
      {-1, -1, nullptr},
      {-9999, -9999, nullptr},
      {-55536, 10000, nullptr},
      {-35536, 30000, nullptr},
      {-35535, 0,
       "f.json:12: PARM1:7: the value 30001 is outside the parameter's range -9999..30000 (-35535 is written as "
       "30001: the instrument's parameters are 16-bit and the driver reads values above 9999 as negative (value - "
       "65536))"},
      {-10000, 0,
       "f.json:12: PARM1:7: the value 55536 is outside the parameter's range -9999..30000 (-10000 is "
       "written as 55536: the instrument's parameters are 16-bit and the driver reads values above 9999 "
       "as negative (value - 65536))"},
  };
  for (const auto& c : cases) {
    DeviceParameters saved;
    saved.slot = 1;
    saved.address = 5;
    saved.values[7] = c.saved;
    // No file is parsed here: the line is set by hand, and the refusal has to cite it as
    // "f.json:12".
    saved.lines[7] = 12;
    std::vector<RestoreStep> steps;
    // The target has the same slot and address as the saved device, so the value alone decides
    // whether the plan succeeds.
    const kalvera::Result<void> planned = PlanDeviceRestore(saved, {1, 5}, "f.json", registers, &steps);
    const std::string error = planned ? std::string() : planned.Error();
    if (c.refused) {
      EXPECT_FALSE(planned) << c.saved;
      EXPECT_EQ(error, c.refused);
      continue;
    }
    ASSERT_TRUE(planned) << c.saved << ": " << error;
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].plan.tag, "PARM1:7");
    EXPECT_EQ(steps[0].plan.rounded, c.written);
    // Closes the circle: 10000 goes to the instrument, reads back as 10000 - 65536 = -55536, and
    // that is the saved value again.
    EXPECT_EQ(ExpectedReadBack(steps[0].plan.rounded), c.saved) << "what is written reads back as saved";
  }
}

// Six codes to write to one simulated controller; after the second confirmed write the case
// either silences the controller or presses Ctrl-C.
TEST(ParameterRestore, AFailedWriteOrCtrlCStopsTheRestoreAndTheReportMatchesTheInstrument) {
  const std::vector<RegisterRange> registers = DriverRegisters();
  for (const bool silence : {true, false}) {
    SCOPED_TRACE(silence ? "the controller stops answering" : "Ctrl-C");
    // Each pass has its own simulator, so the second starts with parameters at 0 and without the
    // fault set in the first.
    OwnSimulator own;
    std::string error;
    const kalvera::Result<void> started = StartOwnSimulator({{1, 4}}, false, &own);
    ASSERT_TRUE(started) << started.Error();
    Settings link;
    link.transport = own.transport;
    link.timeout_ms = 50;
    // Without retries a silent controller fails the write on its first attempt, as the expected
    // message says.
    link.write_retry = 0;

    DeviceParameters saved;
    saved.slot = 1;
    saved.address = 4;
    // None of the values is 0, so a code that was not written can be told from one that was: 20,
    // 22 and 24 are positive, 23 and 25 negative, and 21 is replaced below.
    for (int code = 20; code < 26; ++code) saved.values[code] = code % 2 ? -code : code;
    saved.values[21] = kLowestReadBack;  // written as 10000
    std::vector<RestoreStep> steps;
    const kalvera::Result<void> planned = PlanDeviceRestore(saved, {1, 4}, "f.json", registers, &steps);
    ASSERT_TRUE(planned) << planned.Error();

    // The callback sets this in place of a signal handler; RunRestore gets its address and has to
    // notice the change between two writes.
    volatile std::sig_atomic_t interrupted = 0;
    int told = 0;
    const RestoreReport report = RunRestore(
        link, steps,
        [&](const RestoreStep&, const WriteOutcome&) {
          // The callback acts on its second call only, when codes 20 and 21 are confirmed, so code
          // 22 is the first to meet the silence or the interrupt.
          if (++told != 2) return;
          if (silence) own.simulator->Instruments().SetFault(4, {sim::FaultKind::Silent});
          else interrupted = 1;
        },
        &interrupted);

    // A silent controller costs one failed step, because code 22 was tried; after Ctrl-C it is not
    // tried at all and counts as left.
    const std::vector<StepState> expected =
        silence ? std::vector<StepState>{StepState::Written, StepState::Written, StepState::Failed,
                                         StepState::Left,    StepState::Left,    StepState::Left}
                : std::vector<StepState>{StepState::Written, StepState::Written, StepState::Left,
                                         StepState::Left,    StepState::Left,    StepState::Left};
    EXPECT_EQ(report.states, expected);
    EXPECT_EQ(report.interrupted, !silence);
    // A failed write is reported to the callback too, which makes three calls; steps that are left
    // are not reported.
    EXPECT_EQ(told, silence ? 3 : 2);
    EXPECT_EQ(report.results[0], "20");
    EXPECT_EQ(report.results[1], "-55536");
    if (silence) {
      EXPECT_EQ(report.results[2], "the write to PARM1:22 failed: no answer from the instrument after 1 attempt");
    }
    // The written codes hold their saved value (-55536 as the field 10000), the others their 0.
    EXPECT_EQ(own.simulator->Instruments().Parameter(4, 20), 20);
    // The instrument holds the field 10000 while the report gives -55536 for the same code, as the
    // driver reads it.
    EXPECT_EQ(own.simulator->Instruments().Parameter(4, 21), 10000);
    // Code 22 is included: its failed write must not have changed the controller.
    for (int code = 22; code < 26; ++code) EXPECT_EQ(own.simulator->Instruments().Parameter(4, code), 0) << code;
    const std::string table = RestoreTable(report);
    EXPECT_NE(table.find("1           4    21   -55536        -  written as 10000, read back -55536\n"),
              std::string::npos)
        << table;
    // Code 23 is left in both passes, whereas code 22 is failed in one and left in the other, so
    // this row fits either.
    EXPECT_NE(table.find("1           4    23      -23        -  left\n"), std::string::npos) << table;
    EXPECT_NE(table.find("\n(-55536 is written as 10000: the instrument's parameters are 16-bit"), std::string::npos)
        << table;
  }
}

}  // namespace
