// The built bench host's parameter jobs against kalvera-sim over TCP, as a technician runs
// them: a save, changes, a diff and a restore that ends with every parameter as saved; a
// restore that meets a silent controller, one against another address, one stopped by Ctrl-C;
// a save with a device that does not answer; and bad input refused before the line is used.
// KALVERA_BENCH_COMMAND, when set, is the command that runs the bench host instead of the
// native one (the Windows build under Wine).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "run_program.h"

namespace {

using nlohmann::json;

std::string BenchCommand() {
  const char* other = std::getenv("KALVERA_BENCH_COMMAND");
  return other ? other : KALVERA_BENCH;
}

// kalvera-sim on a free loopback TCP port, stopped with the case. Its standard input is a pipe
// that a sleeping process holds open, so that control lines written to it change its faults.
class Simulator {
 public:
  explicit Simulator(const std::string& args)
      : where_(CaseFile(".sim")), pids_(CaseFile(".sim-pids")), control_(CaseFile(".sim-control")) {
    (void)std::system(("rm -f " + where_ + " " + control_ + "; mkfifo " + control_).c_str());
    started_ = std::system(("sh -c '" + std::string(KALVERA_SIM) + " --tcp 0 " + args + " >" + where_ + " 2>" + where_ +
                            ".err <" + control_ + " & echo $! >" + pids_ + "; sleep 600 >" + control_ +
                            " & echo $! >>" + pids_ + "'")
                               .c_str()) == 0;
    for (int i = 0; i < 200 && ReadFile(where_).find('\n') == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~Simulator() { (void)std::system(("kill $(cat " + pids_ + ") 2>/dev/null").c_str()); }

  // "--transport tcp:127.0.0.1:PORT".
  std::string Link() const {
    const std::string text = ReadFile(where_);
    EXPECT_TRUE(started_ && !text.empty()) << "kalvera-sim did not start";
    return "--transport tcp:" + text.substr(0, text.find('\n'));
  }

  // Writes a control line ("2=silent") and waits until the simulator has answered it.
  void Control(const std::string& line) const {
    const size_t answers = Answers();
    (void)std::system(("echo " + line + " >" + control_).c_str());
    for (int i = 0; i < 250 && Answers() == answers; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(Answers(), answers) << line << ": " << ReadFile(where_ + ".err");
  }

 private:
  size_t Answers() const {
    const std::string err = ReadFile(where_ + ".err");
    return static_cast<size_t>(std::count(err.begin(), err.end(), '\n'));
  }

  std::string where_;
  std::string pids_;
  std::string control_;
  bool started_ = false;
};

// A Windows program's standard output and error end their lines in CR LF: read as LF here.
Outcome Lines(Outcome o) {
  for (std::string* text : {&o.out, &o.err}) text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
  return o;
}

Outcome Bench(const std::string& args) { return Lines(Shell(BenchCommand() + " " + args)); }

json ReadJson(const std::string& path) {
  std::ifstream file(path);
  return json::parse(file);
}

void WriteJson(const std::string& path, const json& doc) { std::ofstream(path) << doc.dump(2) << "\n"; }

// The last line of a program's standard error.
std::string LastLine(const std::string& text) {
  const std::string trimmed = text.substr(0, text.size() - (!text.empty() && text.back() == '\n' ? 1 : 0));
  return trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
}

// The rows of a restore's table whose result begins with `result`.
int Rows(const std::string& table, const std::string& result) {
  std::istringstream lines(table);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) n += line.find("  " + result) != std::string::npos ? 1 : 0;
  return n;
}

json& Parameters(json& doc, int slot) {
  for (json& device : doc["devices"]) {
    if (device["slot"] == slot) return device["parameters"];
  }
  ADD_FAILURE() << "no slot " << slot;
  return doc;
}

// Save, change three codes by a restore of an edited copy (one saved as -55536, which is
// written as 10000) and one by --write, see the four in the diff, restore the saved file and
// save again: every parameter is as it was.
TEST(ParamsProgram, SaveChangeDiffRestoreEndsWithEveryParameterAsSaved) {
  const Simulator sim("--devices 1,2");
  const std::string line = sim.Link() + " --device 1=1 --device 2=2";
  const std::string saved = CaseFile("-saved.json"), changed = CaseFile("-changed.json"),
                    again = CaseFile("-again.json");

  Outcome o = Bench("params save " + saved + " " + line);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.err.find("read slot 1 (address 1): 200 of 200 codes in "), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("kalvera-bench: 2 devices saved to " + saved), std::string::npos) << o.err;
  json file = ReadJson(saved);
  ASSERT_EQ(file["devices"].size(), 2u);
  for (const json& device : file["devices"]) {
    EXPECT_EQ(device["parameters"].size(), 200u);
    EXPECT_FALSE(device.contains("missing")) << device["missing"];
    EXPECT_EQ("--transport " + device["link"].get<std::string>(), sim.Link());
    EXPECT_EQ(device["driver"].get<std::string>().rfind("KALVERA.dll ", 0), 0u) << device["driver"];
  }
  EXPECT_EQ(file["simulated"], false);

  json edited = file;
  Parameters(edited, 1)["0"] = 350;
  Parameters(edited, 1)["199"] = -1;
  Parameters(edited, 2)["7"] = -55536;
  WriteJson(changed, edited);
  o = Bench("params restore " + changed + " " + line);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(Rows(o.out, "written"), 3) << o.out;
  EXPECT_EQ(Rows(o.out, "written as 10000, read back -55536"), 1) << o.out;
  ASSERT_EQ(Bench(line + " --write PARM2:30=5 --once --format csv").code, 0);

  o = Bench("params diff " + saved + " - --format json " + line);
  ASSERT_EQ(o.code, 0) << o.err;
  const json diff = json::parse(o.out);
  EXPECT_EQ(diff["a"], saved);
  EXPECT_EQ(diff["b"], "live");
  const auto differences = [&diff](int slot) {
    std::map<int, std::pair<json, json>> codes;
    for (const json& device : diff["devices"]) {
      if (device["slot"] != slot) continue;
      EXPECT_EQ(device["compared"], 200);
      for (const json& c : device["differences"]) codes[c["code"].get<int>()] = {c["a"], c["b"]};
    }
    return codes;
  };
  const json& before1 = Parameters(file, 1);
  const json& before2 = Parameters(file, 2);
  EXPECT_EQ(differences(1),
            (std::map<int, std::pair<json, json>>{{0, {before1["0"], 350}}, {199, {before1["199"], -1}}}));
  EXPECT_EQ(differences(2),
            (std::map<int, std::pair<json, json>>{{7, {before2["7"], -55536}}, {30, {before2["30"], 5}}}));
  o = Bench("params diff " + saved + " - " + line);
  EXPECT_NE(o.out.find("slot 1, address 1: 2 of 200 codes differ\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("slot 2, address 2: 2 of 200 codes differ\n"), std::string::npos) << o.out;

  o = Bench("params restore " + saved + " --dry-run " + line);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(Rows(o.out, "to write"), 4) << o.out;
  EXPECT_EQ(LastLine(o.err), "kalvera-bench: --dry-run: 4 codes would be written, nothing was");
  o = Bench("params restore " + saved + " " + line);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(Rows(o.out, "written"), 4) << o.out;

  ASSERT_EQ(Bench("params save " + again + " " + line).code, 0);
  const json after = ReadJson(again);
  for (int slot : {1, 2}) {
    json a = file, b = after;
    EXPECT_EQ(Parameters(a, slot), Parameters(b, slot)) << "slot " << slot;
  }
  o = Bench("params diff " + saved + " " + again);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "slot 1, address 1: the same in 200 codes\nslot 2, address 2: the same in 200 codes\n");
}

// Controller 2 is silent once the restore begins: the codes of slot 1 are written, the first
// write to slot 2 fails, and the rest is left; the instruments hold exactly what the report says.
TEST(ParamsProgram, ARestoreThatMeetsAFailingWriteStopsThereAndReports) {
  const Simulator sim("--devices 1,2");
  const std::string line = sim.Link() + " --device 1=1 --device 2=2 --timeout 50 --read-retry 0 --write-retry 0";
  const std::string saved = CaseFile("-saved.json"), changed = CaseFile("-changed.json"),
                    after = CaseFile("-after.json");
  ASSERT_EQ(Bench("params save " + saved + " " + line).code, 0);
  json edited = ReadJson(saved);
  Parameters(edited, 1)["20"] = 33;
  Parameters(edited, 1)["21"] = 44;
  Parameters(edited, 2)["25"] = 55;
  Parameters(edited, 2)["26"] = 66;
  WriteJson(changed, edited);
  ASSERT_EQ(Bench("params restore " + changed + " " + line).code, 0);

  sim.Control("2=silent");
  const Outcome o = Bench("params restore " + saved + " " + line);
  EXPECT_EQ(o.code, 1) << o.err;
  EXPECT_EQ(Rows(o.out, "written, read back"), 2) << o.out;
  EXPECT_NE(o.out.find("1           1    20        0       33  written, read back 0\n"), std::string::npos) << o.out;
  // Controller 2 gave no value, so each of its codes is to be written, code 0 first.
  EXPECT_NE(o.out.find("2           2     0      300        -  failed: the write to PARM2:0 failed: no answer from "
                       "the instrument after 1 attempt\n"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(Rows(o.out, "left"), 199) << o.out;
  EXPECT_EQ(LastLine(o.err),
            "kalvera-bench: the restore stopped at its first failed write: the write to PARM2:0 failed: no answer "
            "from the instrument after 1 attempt; 2 written, 199 left");

  sim.Control("2=none");
  ASSERT_EQ(Bench("params save " + after + " " + line).code, 0);
  json now = ReadJson(after);
  EXPECT_EQ(Parameters(now, 1)["20"], 0);
  EXPECT_EQ(Parameters(now, 1)["21"], 0);
  EXPECT_EQ(Parameters(now, 2)["25"], 55) << "left as it was";
  EXPECT_EQ(Parameters(now, 2)["26"], 66) << "left as it was";
}

// A file saved from address 1 is restored to slot 1 at address 2 only with --force, and then
// only the code in which the two controllers differ is written.
TEST(ParamsProgram, ARestoreToAnotherAddressAsksForForce) {
  const Simulator sim("--devices 1,2");
  const std::string saved = CaseFile("-saved.json");
  ASSERT_EQ(Bench(sim.Link() + " --device 1=1 --write PARM1:20=5 --once --format csv").code, 0);
  ASSERT_EQ(Bench("params save " + saved + " " + sim.Link() + " --device 1=1").code, 0);

  Outcome o = Bench("params restore " + saved + " " + sim.Link() + " --device 1=2");
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "kalvera-bench: " + saved +
                       ":5: slot 1 was saved from address 1, and the device in slot 1 is at address 2: --force "
                       "restores it there\n");
  o = Bench("params restore " + saved + " " + sim.Link() + " --device 1=2 --force");
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "slot  address  code    saved   before  result\n"
            "1           2    20        5        0  written, read back 5\n");
}

// Ctrl-C after the third confirmed write: the restore ends after the write under way, and the
// codes it reports written are the ones the controller holds.
TEST(ParamsProgram, CtrlCDuringARestoreStopsAfterTheCurrentConfirmedWrite) {
  const Simulator sim("--devices 1");
  const std::string line = sim.Link() + " --device 1=1";
  const std::string saved = CaseFile("-saved.json"), changed = CaseFile("-changed.json"),
                    after = CaseFile("-after.json");
  ASSERT_EQ(Bench("params save " + saved + " " + line).code, 0);
  json edited = ReadJson(saved);
  for (int code = 0; code < 200; ++code) Parameters(edited, 1)[std::to_string(code)] = 1000 + code;
  WriteJson(changed, edited);

  const std::string err = CaseFile(".restore-err");
  const Outcome o = Shell("sh -c '" + BenchCommand() + " params restore " + changed + " " + line + " 2>" + err +
                          " & pid=$!; until grep -qs \"^3/200 \" " + err +
                          "; do sleep 0.02; done; kill -INT $pid; wait $pid; echo $? >&2'");
  const std::string said = ReadFile(err);
  EXPECT_EQ(o.err, "1\n") << said;
  std::smatch counts;
  const std::string last = LastLine(said);
  ASSERT_TRUE(std::regex_match(last, counts,
                               std::regex("kalvera-bench: the restore was interrupted after a confirmed write: "
                                          "(\\d+) written, (\\d+) left")))
      << said;
  const int written = std::stoi(counts[1]);
  EXPECT_GE(written, 3);
  EXPECT_EQ(written + std::stoi(counts[2]), 200);
  EXPECT_EQ(Rows(o.out, "written"), written) << o.out;
  EXPECT_EQ(Rows(o.out, "left"), 200 - written) << o.out;
  EXPECT_EQ(Rows(o.out, "failed"), 0) << o.out;

  ASSERT_EQ(Bench("params save " + after + " " + line).code, 0);
  json now = ReadJson(after), before = ReadJson(saved);
  for (int code = 0; code < 200; ++code) {
    const std::string c = std::to_string(code);
    EXPECT_EQ(Parameters(now, 1)[c], code < written ? json(1000 + code) : Parameters(before, 1)[c]) << "code " << c;
  }
}

// A device that does not answer: its codes are saved as missing with the reason, the others
// in full, and the run ends with exit code 1 naming them.
TEST(ParamsProgram, ASaveRecordsTheCodesOfADeviceThatDoesNotAnswerAsMissing) {
  const Simulator sim("--devices 1");
  const std::string saved = CaseFile("-saved.json");
  const Outcome o =
      Bench("params save " + saved + " " + sim.Link() + " --device 1=1 --device 2=9 --timeout 50 --read-retry 0");
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(LastLine(o.err),
            "kalvera-bench: no value for 200 codes, saved as missing: slot 2 (address 9) codes 0-199: the instrument "
            "did not answer and counts as lost (1 time-out)");
  json file = ReadJson(saved);
  EXPECT_EQ(Parameters(file, 1).size(), 200u);
  EXPECT_EQ(Parameters(file, 2).size(), 0u);
  ASSERT_EQ(file["devices"][1]["missing"].size(), 200u);
  // In the round, the kernel asks a device that did not answer nothing else until its reply can
  // no longer come: one time-out.
  EXPECT_EQ(file["devices"][1]["missing"]["17"], "the instrument did not answer and counts as lost (1 time-out)");
}

// Each is refused with one line and exit code 2 before any instrument is read.
TEST(ParamsProgram, BadInputIsRefusedWithOneLineBeforeTheLineIsUsed) {
  const std::string good = CaseFile("-good.json"), bad = CaseFile("-bad.json"), big = CaseFile("-big.json");
  const std::string file =
      "{\n  \"format\": \"kalvera-parameters 1\",\n  \"devices\": [\n    {\"slot\": 1, \"address\": 1, "
      "\"parameters\": {\n      \"0\": VALUE\n    }}\n  ]\n}\n";
  const auto with = [&file](const std::string& value) {
    std::string text = file;
    return text.replace(text.find("VALUE"), 5, value);
  };
  std::ofstream(good) << with("300");
  std::ofstream(bad) << with("300,");
  std::ofstream(big) << with("-20000");
  const struct {
    std::string args;
    std::string says;  // part of the one line
  } cases[] = {
      {"params", "A subcommand is required"},
      {"params save", "FILE is required"},
      {"params save \"\"", "an empty or blank value names nothing"},
      {"params save x.json --once", "params excludes --once"},
      {"params save x.json --tag PV1:0", "params excludes --tag"},
      {"--scan-ms 5 params save x.json", "params excludes --scan-ms"},
      {"params diff " + good, "B is required"},
      {"params diff " + good + " - --format csv", "--format: csv not in {table,json}"},
      {"params save /nonexistent/x.json", "params save /nonexistent/x.json.part: cannot be written"},
      {"params restore /nonexistent/x.json", "/nonexistent/x.json: cannot be read"},
      {"params restore " + bad, bad + ":6: syntax error while parsing object key - unexpected '}'"},
      {"params diff - " + bad, bad + ":6: syntax error"},
      {"params restore " + big,
       big + ":5: PARM1:0: the value 45536 is outside the parameter's range -9999..30000 (-20000 is written as 45536"},
      {"params restore " + good + " --device 1=1 --device 4=4", good + " holds no device in slot 4 (it holds slot 1)"},
      {"params restore " + good + " --transport tcp:127.0.0.1:1", "no device for transport"},
      {"params save x.json --device 1=5 --device 2=5", "slots 1 and 2 are both address 5"},
  };
  for (const auto& c : cases) {
    const Outcome o = Bench(c.args);
    EXPECT_EQ(o.code, 2) << c.args << ": " << o.err;
    EXPECT_EQ(o.err.rfind("kalvera-bench: ", 0), 0u) << c.args << ": " << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << c.args << ": " << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << c.args << ": one line: " << o.err;
  }
}

}  // namespace
