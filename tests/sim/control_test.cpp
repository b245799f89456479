// Faults changed while the simulator runs, through its control lines.
#include <gtest/gtest.h>

#include "Control.h"
#include "Frame.h"

namespace {

// A missing answer means silence; what the answer carries is not looked at.
bool Answers(sim::Bus& bus, uint8_t address) { return bus.Handle({address, false, 0, 0}).has_value(); }

TEST(Control, LinesChangeTheFaultsOfTheRunningBus) {
  sim::Bus bus({1, 2}, 1);
  // The rows build on one another, since one bus runs through all of them. The faults of rows one
  // and two are only held back by "off", so "on" silences address 1 again, and "1=none" then
  // clears it for the rows that follow.
  const struct {
    const char* line;
    bool applied;
    const char* answer;  // part of the answer; empty: no answer
    bool one_answers, two_answers;
  } steps[] = {
      {"1=silent", true, "address 1: silent", false, true},
      {"  2=flap:60000:60000 \r", true, "address 2: flap:60000:60000", false, true},
      {"off", true, "faults held back", true, true},
      {"status", true, "faults held back: 1=silent 2=flap:60000:60000", true, true},
      {"on", true, "faults in force", false, true},
      {"1=none", true, "address 1: none", true, true},
      {"", true, "", true, true},
      {"9=silent", false, "address 9 is not simulated", true, true},
      {"1=quiet", false, "unknown fault \"quiet\"", true, true},
      {"reset", false, "(or off, on, status)", true, true},
  };
  for (const auto& step : steps) {
    const kalvera::Result<std::string> applied = sim::ApplyControl(step.line, bus);
    const std::string answer = applied ? *applied : applied.Error();
    EXPECT_EQ(applied.Ok(), step.applied) << step.line;
    // An empty expectation needs its own branch, because a search for an empty string succeeds in
    // any text.
    if (*step.answer) EXPECT_NE(answer.find(step.answer), std::string::npos) << step.line << ": " << answer;
    else EXPECT_EQ(answer, "") << step.line;
    // Checked after refused lines too, so a line that fails must leave both instruments as they
    // were.
    EXPECT_EQ(Answers(bus, 1), step.one_answers) << step.line;
    EXPECT_EQ(Answers(bus, 2), step.two_answers) << step.line;
  }
}

}  // namespace
