// Field traces as regression cases: each directory under tests/golden/replay holds a bench
// host's frame trace (line.log and its rotated files), the values and counters that run
// showed round by round (recorded.jsonl) and how it was made (case.json). The built
// kalvera-sim plays the trace to the built kalvera-bench with the same settings, and each
// round's values and counters must be the recorded ones: a change in how the kernel pairs
// replies with requests, drains the line or counts failures shows as a unified diff. With
// KALVERA_UPDATE_GOLDEN=1 the case is recorded anew first, against the simulator's faults.
//
// KALVERA_REPLAY_SIM and KALVERA_REPLAY_BENCH name other programs to run (the Windows build's
// under Wine); recording is done with the native ones only.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// How much longer than the recording the replayed run goes on, so that a loaded machine still
// completes every recorded round; its later rounds are not compared.
constexpr double kReplayMarginS = 5;
// Counters that are times ("...Ms") are measured on the run. An effective time-out follows reply
// times, which a replay moves by a few milliseconds (tens under Wine, more on a loaded machine):
// within a share of the recorded one, or a few tens of milliseconds, it counts as the same. A
// lost device's next probe is a countdown read when the round is shown, after probes whose length
// varies alike: it counts as the same when both runs have one; when the probes came shows in the
// rounds' requests.
constexpr double kTimeShare = 0.2;
constexpr double kTimeSlackMs = 40;

std::string Env(const char* name, const std::string& otherwise) {
  const char* value = std::getenv(name);
  return value && *value ? value : otherwise;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string Quoted(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += " '" + a + "'";
  return text;
}

// A file of the running case in the test's scratch directory.
std::string Scratch(const std::string& name) {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string test = std::string(info->name());
  for (char& c : test) c = c == '/' ? '_' : c;
  return testing::TempDir() + "kalvera_replay_" + test + "_" + name;
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Played {
  int bench_code = -1;
  std::string bench_out, bench_err, sim_err, trace_dir;
};

// Starts `sim` on a free loopback port, runs `bench` against it, then stops the simulator.
Played RunAgainst(const std::string& sim, const std::string& bench) {
  Played p;
  const std::string port = Scratch("sim.out"), sim_err = Scratch("sim.err"), out = Scratch("bench.out"),
                    err = Scratch("bench.err"), code = Scratch("bench.code");
  const std::string script =
      "rm -f " + port + "; " + sim + " --tcp 0 >" + port + " 2>" + sim_err +
      " </dev/null & sim=$!; n=0; while ! grep -q 127.0.0.1: " + port +
      " 2>/dev/null && [ $n -lt 600 ] && kill -0 $sim 2>/dev/null; do sleep 0.1; n=$((n+1)); done; "
      "link=tcp:$(head -1 " +
      port + " | tr -d '\\r'); timeout 300 " + bench + " --transport $link >" + out + " 2>" + err + "; echo $? >" +
      code + "; kill -INT $sim; wait $sim";
  Shell(script);
  p.bench_out = ReadFile(out);
  p.bench_err = ReadFile(err);
  p.sim_err = ReadFile(sim_err);
  const std::string written = ReadFile(code);
  p.bench_code = written.empty() ? -1 : std::stoi(written);
  return p;
}

struct Case {
  std::string dir;
  std::vector<std::string> sim;    // the simulator's faults for the recording
  std::vector<std::string> bench;  // the bench host's settings, for both runs
  double duration_s = 0;
};

Case ReadCase(const std::string& dir) {
  const json described = json::parse(ReadFile(dir + "/case.json"));
  return {dir, described.at("sim").get<std::vector<std::string>>(),
          described.at("bench").get<std::vector<std::string>>(), described.at("duration").get<double>()};
}

std::string Seconds(double s) {
  std::ostringstream text;
  text << s;
  return text.str();
}

// Runs the case against the simulator's faults and keeps its trace and its rounds.
::testing::AssertionResult Record(const Case& c) {
  const std::string traces = Scratch("recorded");
  fs::remove_all(traces);
  for (const fs::directory_entry& e : fs::directory_iterator(c.dir))
    if (e.path().filename().string().rfind("line.log", 0) == 0) fs::remove(e.path());
  const Played p = RunAgainst(std::string(KALVERA_SIM) + Quoted(c.sim),
                              std::string(KALVERA_BENCH) + Quoted(c.bench) + " --format jsonl --duration " +
                                  Seconds(c.duration_s) + " --trace-dir " + traces);
  if (p.bench_code != 0) return ::testing::AssertionFailure() << "the recording run failed: " << p.bench_err;
  for (const fs::directory_entry& e : fs::directory_iterator(traces)) {
    const std::string name = e.path().filename().string();
    const std::string rotation = name.substr(name.find(".log") + 4);  // "" or ".N"
    fs::copy_file(e.path(), c.dir + "/line.log" + rotation, fs::copy_options::overwrite_existing);
  }
  std::ofstream(c.dir + "/recorded.jsonl", std::ios::binary) << p.bench_out;
  std::printf("recorded %s\n", c.dir.c_str());
  return ::testing::AssertionSuccess();
}

bool AboutTheSameTime(const std::string& key, const json& recorded, const json& got) {
  if (key.size() < 2 || key.compare(key.size() - 2, 2, "Ms") != 0 || !recorded.is_number() || !got.is_number())
    return false;
  if (key == "nextProbeMs") return true;
  const double want = recorded.get<double>();
  return std::fabs(got.get<double>() - want) <= std::max(kTimeSlackMs, kTimeShare * want);
}

// A round's values and counters, one line each, as `recorded` has them: the round's time and the
// values' ages left out, a time near the recorded one written as it.
std::vector<std::string> RoundLines(const json& row, const json& recorded) {
  const std::string round = "round " + std::to_string(recorded.at("round").get<int>()) + ": ";
  std::vector<std::string> lines;
  if (row.is_null()) return {round + "(no such round in this run)"};
  lines.push_back(round + "commLink " + row.value("commLink", json()).dump());
  for (const auto& [tag, state] : recorded.at("tags").items()) {
    const json live = row.at("tags").value(tag, json::object());
    lines.push_back(round + tag + " " + live.value("value", json()).dump() + " link " +
                    live.value("link", json()).dump());
  }
  const json& devices = row.at("devices");
  for (size_t i = 0; i < recorded.at("devices").size(); ++i) {
    const json& want = recorded.at("devices")[i];
    const json live = i < devices.size() ? devices[i] : json::object();
    std::string line = round + "device " + want.at("slot").dump();
    for (const auto& [key, value] : want.items()) {
      if (key == "slot") continue;
      json got = live.value(key, json());
      if (AboutTheSameTime(key, value, got)) got = value;
      line += " " + key + " " + got.dump();
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<json> Rows(const std::string& jsonl) {
  std::vector<json> rows;
  for (const std::string& line : Lines(jsonl)) rows.push_back(json::parse(line));
  return rows;
}

// The recorded rounds against the replayed run's rounds of the same numbers.
::testing::AssertionResult SameRounds(const std::vector<json>& recorded, const std::vector<json>& replayed,
                                      const std::string& name) {
  std::vector<std::string> want, got;
  for (const json& r : recorded) {
    json same;
    for (const json& p : replayed)
      if (p.at("round") == r.at("round")) same = p;
    for (const std::string& line : RoundLines(r, r)) want.push_back(line);
    for (const std::string& line : RoundLines(same, r)) got.push_back(line);
  }
  if (want.empty()) return ::testing::AssertionFailure() << "the recording holds no round";
  if (want == got) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the replayed run differs from the recorded one "
                                       << "(KALVERA_UPDATE_GOLDEN=1 records the case anew if the change is meant):\n"
                                       << "--- tests/golden/replay/" << name
                                       << "/recorded.jsonl\n+++ the replayed run\n"
                                       << ::testing::internal::edit_distance::CreateUnifiedDiff(want, got);
}

class ReplayGolden : public testing::TestWithParam<std::string> {};

TEST_P(ReplayGolden, TheReplayedRunReadsAndCountsAsTheRecordedOne) {
  const Case c = ReadCase(std::string(KALVERA_GOLDEN_DIR) + "/replay/" + GetParam());
  const std::string sim = Env("KALVERA_REPLAY_SIM", KALVERA_SIM);
  const std::string bench = Env("KALVERA_REPLAY_BENCH", KALVERA_BENCH);
  if (Env("KALVERA_UPDATE_GOLDEN", "") == "1") {
    if (sim != KALVERA_SIM || bench != KALVERA_BENCH) GTEST_SKIP() << "cases are recorded with the native programs";
    ASSERT_TRUE(Record(c));
  }
  const std::string trace_dir = Scratch("replayed");
  fs::remove_all(trace_dir);
  const Played p = RunAgainst(sim + " --replay '" + c.dir + "'",
                              bench + Quoted(c.bench) + " --format jsonl --duration " +
                                  Seconds(c.duration_s + kReplayMarginS) + " --trace-dir '" + trace_dir + "'");
  ASSERT_EQ(p.bench_code, 0) << p.bench_err << p.sim_err;
  EXPECT_NE(p.sim_err.find("kalvera-sim: replaying "), std::string::npos) << p.sim_err;
  EXPECT_TRUE(SameRounds(Rows(ReadFile(c.dir + "/recorded.jsonl")), Rows(p.bench_out), GetParam()))
      << "the replayed run's trace is in " << trace_dir << "; the simulator said:\n"
      << p.sim_err;
}

// Traces that are cut, edited or of another format, given to the program: one line naming the
// file and the line, exit code 2, and nothing served.
TEST(ReplayProgram, BadTracesEndWithOneLineAndExitCode2) {
  const std::string sim = Env("KALVERA_REPLAY_SIM", KALVERA_SIM);
  const std::vector<std::string> good =
      Lines(ReadFile(std::string(KALVERA_GOLDEN_DIR) + "/replay/mixed-faults/line.log"));
  ASSERT_GT(good.size(), 4u);
  const auto write = [&](const std::string& name, const std::vector<std::string>& lines, const std::string& tail) {
    const std::string path = Scratch(name);
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : lines) out << line << '\n';
    out << tail;
    return path;
  };
  std::vector<std::string> edited = good;
  edited[1].back() = edited[1].back() == '0' ? '1' : '0';  // the first request's checksum
  std::vector<std::string> foreign = good;
  foreign.insert(foreign.begin() + 2, "         3 ~~ 81 81");
  const std::string cut =
      write("cut.log", std::vector<std::string>(good.begin(), good.begin() + 3), good[3].substr(0, 20));
  const std::string empty_dir = Scratch("empty");
  fs::remove_all(empty_dir);
  fs::create_directories(empty_dir);
  const struct {
    std::string args;
    std::string says;
  } kCases[] = {
      {"--replay " + cut, "kalvera-sim: " + cut + ":4: the line has no end: the trace is cut here"},
      {"--replay " + write("edited.log", edited, ""), ":2: not a request: bad checksum"},
      {"--replay " + write("foreign.log", foreign, ""), ":3: not a line of a frame trace: \"~~ 81 81\""},
      {"--replay " + empty_dir, "kalvera-sim: " + empty_dir + ": holds no trace file"},
      {"--replay " + cut + " --fault 1=silent", "--fault"},
  };
  for (const auto& c : kCases) {
    const std::string out = Scratch("bad.out"), err = Scratch("bad.err");
    const int code = Shell(sim + " --tcp 0 " + c.args + " >" + out + " 2>" + err + " </dev/null");
    const std::vector<std::string> said = Lines(ReadFile(err));
    EXPECT_EQ(code, 2) << c.args;
    EXPECT_EQ(ReadFile(out), "") << c.args;
    ASSERT_EQ(said.size(), 1u) << c.args << ": " << ReadFile(err);
    EXPECT_EQ(said[0].rfind("kalvera-sim: ", 0), 0u) << said[0];
    EXPECT_NE(said[0].find(c.says), std::string::npos) << c.args << "\n  said: " << said[0] << "\n  want: " << c.says;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplayGolden, testing::Values("mixed-faults", "steady-rotated"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace
