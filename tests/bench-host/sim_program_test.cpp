// The built kalvera-sim as people run it: faults changed by control lines on standard input,
// trace lines with their milliseconds, and one line with exit code 2 for a bad command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "run_program.h"

namespace {

TEST(SimProgram, ControlLinesChangeFaultsAndTheTraceCountsMilliseconds) {
  // A pty is served until SIGINT; the control lines arrive while it runs.
  const Outcome o =
      Shell("sh -c '(sleep 0.3; echo 1=silent; echo bogus; echo off; sleep 1) | " + std::string(KALVERA_SIM) +
            " --pty --devices 1 --trace & pid=$!; sleep 1; kill -INT $pid; wait $pid'");
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.err.find("kalvera-sim: address 1: silent\n"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("kalvera-sim: control line \"bogus\": bad fault"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("kalvera-sim: faults held back\n"), std::string::npos) << o.err;
  std::istringstream lines(o.out);
  std::string path, line;
  ASSERT_TRUE(std::getline(lines, path));
  EXPECT_EQ(path.rfind("/dev/", 0), 0u) << path;
  const std::regex stamped(" *\\d+ -- .*");
  std::vector<std::string> trace;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(std::regex_match(line, stamped)) << line;
    trace.push_back(line);
  }
  ASSERT_EQ(trace.size(), 3u) << o.out;
  EXPECT_TRUE(std::regex_match(trace[0], std::regex(" +0 -- trace starts \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")))
      << trace[0];
  EXPECT_NE(trace[1].find("-- address 1: silent"), std::string::npos);
  EXPECT_GE(std::stol(trace[1]), 200) << "counted from the start";
}

TEST(SimProgram, BadCommandLinesGiveOneLineAndExitCode2) {
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"--colour", "--colour"},
      {"--tcp 70000", "--tcp"},
      {"--tcp", "--tcp"},
      {"--pty --tcp 4001", "--pty"},
      {"--devices 1", "choose an endpoint"},
      {"--pty --devices 300", "--devices: bad address"},
      {"--pty --fault 2=flap:100", "--fault: bad flap"},
      {"--pty --fault 1=noise:2", "--fault: bad rate"},
      {"--pty --gap 0", "--gap"},
  };
  for (const auto& c : cases) {
    const Outcome o = Shell(std::string(KALVERA_SIM) + " " + c.args);
    EXPECT_EQ(o.code, 2) << c.args << ": " << o.err;
    EXPECT_EQ(o.out, "") << c.args;
    EXPECT_EQ(o.err.rfind("kalvera-sim: ", 0), 0u) << c.args << ": " << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << c.args << ": " << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.args << ": " << o.err;
  }
}

}  // namespace
