// The built kalvera-sim as people run it: faults changed by control lines on standard input,
// trace lines with their milliseconds, two bench hosts sharing its TCP port, and one line with
// exit code 2 for a bad command line.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
  EXPECT_TRUE(
      std::regex_match(trace[0], std::regex(" +0 -- trace starts \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z")))
      << trace[0];
  EXPECT_NE(trace[1].find("-- address 1: silent"), std::string::npos);
  EXPECT_GE(std::stol(trace[1]), 200) << "counted from the start";
}

// Standard input that is no text of control lines (here an endless stream without a newline)
// is given up after one long line, with one line saying so: the simulator neither grows nor stops.
TEST(SimProgram, InputThatIsNoControlLinesIsGivenUpWithOneLine) {
  const Outcome o = Shell("sh -c '" + std::string(KALVERA_SIM) +
                          " --tcp 0 --devices 1 </dev/zero & pid=$!; sleep 1;"
                          " grep VmRSS /proc/$pid/status; kill -INT $pid; wait $pid'");
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.err.find("kalvera-sim: standard input has a line over 256 bytes: no more control lines are read\n"),
            std::string::npos)
      << o.err;
  std::smatch rss;
  ASSERT_TRUE(std::regex_search(o.out, rss, std::regex("VmRSS:\\s+(\\d+) kB"))) << o.out;
  EXPECT_LT(std::stol(rss[1]), 64 * 1024) << "kB resident after a second of endless input";
}

// The lines of `text` that begin with `prefix` after a trace line's milliseconds.
long TraceLines(const std::string& text, const std::string& prefix) {
  std::istringstream lines(text);
  std::string line;
  long count = 0;
  const std::regex stamped(" *\\d+ " + prefix + ".*");
  while (std::getline(lines, line)) count += std::regex_match(line, stamped);
  return count;
}

std::string LastLine(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return std::string();
  const size_t begin = text.rfind('\n', end);
  return text.substr(begin == std::string::npos ? 0 : begin + 1,
                     end + 1 - (begin == std::string::npos ? 0 : begin + 1));
}

// Two bench hosts poll the same two instruments through one simulator's TCP port at the same
// time, each writing a parameter of its own: both see only good replies and their values, and
// the replies the simulator sent are the replies the two received.
TEST(SimProgram, TwoBenchHostsShareOneSimulatorOverTcp) {
  const std::string port = CaseFile(".port"), a = CaseFile("-a"), b = CaseFile("-b");
  const std::string bench =
      std::string(KALVERA_BENCH) + " --transport tcp:$(head -1 " + port +
      ") --device 1=1 --device 2=2 --tag PV1:0 --tag PARM1:0 --tag PV2:0 --duration 3 --format jsonl";
  const Outcome o = Shell(
      "sh -c 'rm -rf " + port + " " + a + " " + b + "; " + KALVERA_SIM + " --tcp 0 --devices 1,2 >" + port +
      " & sim=$!; while [ ! -s " + port + " ]; do sleep 0.05; done; " + bench + " --write PARM1:10=111 --trace-dir " +
      a + " >" + a + ".out 2>" + a + ".err & one=$!; " + bench + " --write PARM2:11=222 --trace-dir " + b + " >" + b +
      ".out 2>" + b + ".err & two=$!; wait $one; echo one $?; wait $two; echo two $?; kill -INT $sim; wait $sim'");
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "one 0\ntwo 0\n") << ReadFile(a + ".err") << ReadFile(b + ".err");
  EXPECT_NE(ReadFile(a + ".err").find("PARM1:10: wrote 111, read back 111"), std::string::npos) << ReadFile(a + ".err");
  EXPECT_NE(ReadFile(b + ".err").find("PARM2:11: wrote 222, read back 222"), std::string::npos) << ReadFile(b + ".err");

  long sent = 0, received = 0;
  for (const std::string& host : {a, b}) {
    SCOPED_TRACE(host);
    const nlohmann::json last = nlohmann::json::parse(LastLine(ReadFile(host + ".out")));
    EXPECT_EQ(last["tags"]["PARM1:0"]["value"], 300) << last;
    for (const char* tag : {"PV1:0", "PV2:0"}) EXPECT_TRUE(last["tags"][tag]["value"].is_number()) << last;
    for (const auto& device : last["devices"]) {
      EXPECT_TRUE(device["link"].get<bool>()) << device;
      EXPECT_GT(device["good"].get<long>(), 0) << device;
      EXPECT_EQ(device["requests"], device["good"]) << "every request answered well: " << device;
    }
    const std::string trace = ReadFile(host + "/KALVERA.dll_TCP" + LastLine(ReadFile(port)).substr(10) + ".log");
    EXPECT_EQ(TraceLines(trace, "!!"), 0) << trace;
    sent += TraceLines(trace, ">> ");
    received += TraceLines(trace, "<< ");
  }
  // Each host may stop with one request on the line whose reply it no longer reads.
  std::smatch replies;
  ASSERT_TRUE(std::regex_search(o.err, replies, std::regex("stopped after (\\d+) replies"))) << o.err;
  const long answered = std::stol(replies[1]);
  EXPECT_LE(received, answered);
  EXPECT_LE(answered, sent);
  EXPECT_LE(sent - received, 2) << "sent " << sent << ", received " << received;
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
