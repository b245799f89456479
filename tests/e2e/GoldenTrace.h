// Golden frame traces: a channel's trace with what varies from run to run masked, compared line
// by line with a file under tests/golden. A difference fails with a unified diff of the golden
// lines against the trace's (GoogleTest's own, as its string comparisons print); with
// KALVERA_UPDATE_GOLDEN=1 the trace is written as the golden file instead.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

// The trace's lines with the milliseconds column, wall-clock times, the channel's number and
// its line masked ("<ms>", "<time>", "channel <n> on <line>").
std::vector<std::string> MaskTrace(const std::string& trace);

// Whether `lines` are those of golden file `name` (or were written as it, when updating).
::testing::AssertionResult MatchesGolden(const std::vector<std::string>& lines, const std::string& name);
