// kalvera-bench --health as people run it: against kalvera-sim with a late device and a noisy
// one on a pseudo-terminal, and with input it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "run_program.h"

namespace {

// Runs the bench host against kalvera-sim started with `sim_args` on a pseudo-terminal; LINK in
// `bench_args` stands for the simulator's link text. `env` goes before the bench host's command.
Outcome BenchWithSim(const std::string& sim_args, std::string bench_args, const std::string& env = "") {
  const std::string path = CaseFile(".pty");
  bench_args.replace(bench_args.find("LINK"), 4, "serial:$(head -1 " + path + ")");
  return Shell("sh -c 'rm -f " + path + "; " + std::string(KALVERA_SIM) + " --pty " + sim_args + " >" + path +
               " 2>/dev/null & sim=$!; while [ ! -s " + path + " ]; do sleep 0.05; done; " + env + " " + KALVERA_BENCH +
               " " + bench_args + "; code=$?; kill $sim; wait $sim; exit $code'");
}

std::string Lines(const std::string& text, const std::string& start) {
  std::string found;
  size_t at = 0;
  while ((at = text.find("\n" + start, at)) != std::string::npos) {
    const size_t end = text.find('\n', at + 1);
    found += text.substr(at + 1, end - at);
    at = end;
  }
  return found;
}

}  // namespace

TEST(HealthReport, NamesTheLateDeviceAndTheNoisyOneAndWritesThePage) {
  const std::string page = CaseFile(".html");
  const std::string tmp = CaseFile(".tmp");
  std::filesystem::remove_all(tmp);
  std::filesystem::create_directories(tmp);
  const Outcome o = BenchWithSim("--devices 1,2,3 --fault 2=late:300 --fault 3=noise:0.3",
                                 "--health --duration 8 --transport LINK --device 1=1 --device 2=2 --device 3=3 "
                                 "--timeout 300 --report " +
                                     page,
                                 "TMPDIR=" + tmp);
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  const std::string findings = Lines(o.out, "- ");
  EXPECT_NE(findings.find("- device 2 (address 2) answers only after the time-out: replies took "), std::string::npos)
      << o.out;
  EXPECT_NE(findings.find("- bytes between frames around device 3 (address 3): "), std::string::npos) << o.out;
  EXPECT_EQ(findings.find("device 1"), std::string::npos) << o.out;
  // Device 2 answers 100 ms after the time-out: every reply took at least 400 ms, so the
  // time-out recommended covers that and half as much again.
  std::smatch timeout;
  ASSERT_TRUE(std::regex_search(o.out, timeout, std::regex(R"(\n  timeout (\d+) ms: the slowest device, 2,)")))
      << o.out;
  EXPECT_GE(std::stoi(timeout[1]), 600) << o.out;
  EXPECT_NE(o.out.find("readRetry "), std::string::npos);
  EXPECT_NE(o.out.find("lostAfter "), std::string::npos);
  EXPECT_NE(o.out.find("Line use: the wire carried "), std::string::npos);

  const std::string html = ReadFile(page);
  EXPECT_NE(html.find("data-kind=\"late\" data-slot=\"2\""), std::string::npos);
  EXPECT_NE(html.find("data-kind=\"stray\" data-slot=\"3\""), std::string::npos);
  EXPECT_NE(html.find("<pre id=\"trace\">"), std::string::npos);
  EXPECT_NE(html.find("&gt;&gt; 82 82 52 00"), std::string::npos) << "a request to device 2 in the trace's tail";
  // The trace kept for the page alone is gone with the run.
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "left in " << tmp;
}

TEST(HealthReport, ExitCodesForWhatItRefusesAndALineItCannotPoll) {
  const struct {
    const char* what;
    std::string args;
    int code;
    const char* says;
  } cases[] = {
      {"--report without --health", "--report x.html", 2, "kalvera-bench: --report requires --health"},
      {"--health with --once", "--health --once", 2, "kalvera-bench: --once excludes --health"},
      {"--health with --write", "--health --write PARM1:0=5", 2, "kalvera-bench: --write excludes --health"},
      {"--health with --scan", "--health --scan", 2, "excludes --health"},
      {"an empty report name", "--health --report ''", 2, "--report: an empty or blank value names nothing"},
      {"a duration of nothing", "--health --duration 0", 2, "--duration"},
      {"a report that cannot be made", "--health --duration 1 --report /nonexistent-kalvera/line.html", 2,
       "kalvera-bench: --report /nonexistent-kalvera/line.html: cannot be written"},
      {"a line that cannot be opened", "--health --duration 1 --port /dev/nonexistent-kalvera --device 1=1", 1,
       "cannot open /dev/nonexistent-kalvera"},
  };
  for (const auto& c : cases) {
    const Outcome o = Shell(std::string(KALVERA_BENCH) + " " + c.args);
    EXPECT_EQ(o.code, c.code) << c.what << ": " << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << c.what << ": " << o.err;
    EXPECT_EQ(o.out, "") << c.what;
  }
}
