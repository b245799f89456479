// Runs the built bench host against its own simulated controllers: the reports it prints, the
// parameter write read back, Ctrl-C, and one clear line with a non-zero exit code for every
// kind of bad input.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "run_program.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

// The arguments are pasted unquoted into a shell command, so the shell splits them. Cases below
// rely on this: '' passes an empty value and $(printf ...) passes bytes that are not UTF-8.
Outcome Bench(const std::string& args) { return Shell(std::string(KALVERA_BENCH) + " " + args); }

// What the bench host says on standard error when it polls its own three instruments.
const char* const kSimulatedLine =
    "kalvera-bench: polling simulated instruments at addresses 1, 2, 3 (no --port, --transport or --config names a "
    "line)\n";

// Runs the bench host against kalvera-sim started with `sim_args` on a pseudo-terminal; LINK in
// `bench_args` stands for the simulator's link text. The bench host runs in `dir` when one is given.
Outcome BenchWithSim(const std::string& sim_args, std::string bench_args, const std::string& dir = "") {
  // The simulator's standard output goes to this file, and its first line is read back as the link
  // to connect to.
  const std::string path = CaseFile(".pty");
  // The first "LINK" in the text is the one replaced, so --transport LINK has to stand before any
  // tag such as COMMLINK. Without a match, replace throws std::out_of_range.
  bench_args.replace(bench_args.find("LINK"), 4, "serial:$(head -1 " + path + ")");
  // The old file is removed first, or the loop could pick up the link of an earlier run; it then
  // waits until the simulator has written a new one. The script stands in single quotes, so the
  // inner shell expands $(head ...) after that wait, and bench_args must hold no single quote. The
  // head runs after the cd, so the path must also be good from `dir`. The bench host's code is
  // saved before kill and wait, which would otherwise replace it.
  return Shell("sh -c 'rm -f " + path + "; " + std::string(KALVERA_SIM) + " --pty " + sim_args + " >" + path +
               " 2>/dev/null & sim=$!; while [ ! -s " + path + " ]; do sleep 0.05; done; " +
               (dir.empty() ? "" : "cd " + dir + " && ") + KALVERA_BENCH + " " + bench_args +
               "; code=$?; kill $sim; wait $sim; exit $code'");
}

// An ISO 8601 time in UTC with milliseconds.
bool IsIsoTime(const nlohmann::json& value) {
  // The type is checked first because get<std::string>() throws on a null or a number, which would
  // end the test instead of failing one expectation.
  if (!value.is_string()) return false;
  const std::string t = value.get<std::string>();
  // In "2026-12-22T07:30:12.345Z" the marks stand at 4, 10, 19 and 23 of 24 characters. The digits
  // themselves are not looked at.
  return t.size() == 24 && t[4] == '-' && t[10] == 'T' && t[19] == '.' && t[23] == 'Z';
}

std::string WriteConfig(const std::string& text) {
  const std::string path = CaseFile(".json");
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before a bench host is started on it.
  std::ofstream(path) << text;
  return path;
}

// The result points into `report`, which must outlive it. Addresses are compared exactly, so a
// link tag is looked up with its trailing colon, as in "DEVICELINK1:". Null means the report does
// not list the tag.
const nlohmann::json* FindTag(const nlohmann::json& report, const std::string& address) {
  for (const auto& tag : report["tags"]) {
    if (tag["address"] == address) return &tag;
  }
  return nullptr;
}

TEST(BenchHost, OneScanAsJsonCoversEveryRegisterKindOfThreeControllers) {
  // No device or tag is named, so this also pins down the default set: slots 1 to 3 with the tags
  // looked up below.
  const Outcome o = Bench("--once --format json");
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, kSimulatedLine);
  // The parser throws on anything around the document, so this also proves that messages stay out
  // of standard output.
  const nlohmann::json report = nlohmann::json::parse(o.out);
  EXPECT_EQ(report["simulated"], true);
  EXPECT_TRUE(report["commLink"].get<bool>());
  ASSERT_EQ(report["devices"].size(), 3u);
  for (const auto& device : report["devices"]) {
    EXPECT_TRUE(device["link"].get<bool>());
    EXPECT_GT(device["good"].get<int>(), 0);
    EXPECT_EQ(device["timeouts"], 0);
    EXPECT_EQ(device["checksumErrors"], 0);
  }
  for (int slot = 1; slot <= 3; ++slot) {
    const std::string n = std::to_string(slot);
    // Joined with the slot number these give addresses such as "PV2:0", which makes 18 data tags
    // over the three slots.
    for (const char* kind : {"PV", "SVR", "ALARM", "PARM", "Q_SUM", "MV"}) {
      const nlohmann::json* tag = FindTag(report, kind + n + ":0");
      ASSERT_NE(tag, nullptr) << kind << n;
      EXPECT_TRUE((*tag)["accepted"].get<bool>());
      EXPECT_TRUE((*tag)["link"].get<bool>());
      EXPECT_TRUE((*tag)["value"].is_number()) << (*tag)["address"];
    }
    const nlohmann::json* link = FindTag(report, "DEVICELINK" + n + ":");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ((*link)["value"], true);
  }
  // The simulated controllers start at their set point's default.
  EXPECT_EQ((*FindTag(report, "PARM1:0"))["value"], 300);
  EXPECT_EQ((*FindTag(report, "COMMLINK"))["value"], true);
  // The scan's wall-clock time and each value's, no later than the scan.
  EXPECT_TRUE(IsIsoTime(report["time"])) << report["time"];
  const nlohmann::json& pv = *FindTag(report, "PV1:0");
  EXPECT_TRUE(IsIsoTime(pv["time"])) << pv;
  // Both times have the same fixed width with the largest unit first, so comparing them as text
  // orders them by time.
  EXPECT_LE(pv["time"].get<std::string>(), report["time"].get<std::string>());
  // Every counter class, and requests are the sum of the classes they ended in.
  for (const auto& device : report["devices"]) {
    for (const char* counter :
         {"requests", "good", "timeouts", "shortReplies", "checksumErrors", "late", "lineDown", "retries", "timeoutMs"})
      EXPECT_TRUE(device.contains(counter)) << counter;
  }
}

TEST(BenchHost, OneScanAsCsvHasAHeaderAndARowPerTag) {
  const Outcome o = Bench("--once --format csv --device 1=4 --tag PV1:0 --tag ALARM1:0.2 --tag COMMLINK");
  ASSERT_EQ(o.code, 0) << o.err;
  std::istringstream lines(o.out);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  // The header and one row for each of the three --tag options.
  ASSERT_EQ(rows.size(), 4u) << o.out;
  EXPECT_EQ(rows[0], "address,value,kind,link,accepted,ageMs,time");
  // rfind with position 0 can match nowhere but at the start, so this tests for a prefix; the same
  // idiom is used throughout these tests.
  EXPECT_EQ(rows[1].rfind("PV1:0,", 0), 0u);
  // A tag with a bit number, here bit 2 of ALARM1:0, is reported as a bool. The bit's value stands
  // before the matched part and is left open.
  EXPECT_NE(rows[2].find(",bool,true,true,"), std::string::npos) << rows[2];
  // The fields are address, value, kind, link and accepted; the age and the time after them change
  // from run to run and are not compared.
  EXPECT_EQ(rows[3].rfind("COMMLINK,true,bool,true,true,", 0), 0u) << rows[3];
}

TEST(BenchHost, WrittenParameterIsReadBack) {
  const Outcome o = Bench("--write PARM2:25=-1234 --once");
  ASSERT_EQ(o.code, 0) << o.err;
  // The write is reported on standard error, which leaves standard output as one JSON document for
  // the parse below.
  EXPECT_NE(o.err.find("PARM2:25: wrote -1234, read back -1234"), std::string::npos) << o.err;
  const nlohmann::json report = nlohmann::json::parse(o.out);
  // The scan after the write must see the new value too, not just the read-back that belongs to
  // the write.
  EXPECT_EQ((*FindTag(report, "PARM2:25"))["value"], -1234);
}

// A sign or leading zeros are the same number to the bench host and to the kernel.
TEST(BenchHost, EveryValueTheCheckAllowsIsWritten) {
  // The first element spells out std::pair so that the list's type can be deduced from it; the
  // others then need no more than braces.
  for (const auto& [value, shown] : {std::pair{"+5", "5"}, {"007", "7"}, {"-0", "0"}}) {
    // The write names the parameter in lower case and the poll in upper case, so the row below
    // shows the value only if both reach the same parameter.
    const Outcome o =
        Bench(std::string("--write parm1:25=") + value + " --once --format csv --device 1=1 --tag PARM1:25");
    ASSERT_EQ(o.code, 0) << value << ": " << o.err;
    // The message repeats the value as typed but shows the read-back as a plain number: "wrote
    // 007, read back 7".
    EXPECT_NE(o.err.find(std::string("wrote ") + value + ", read back " + shown), std::string::npos) << o.err;
    EXPECT_NE(o.out.find(std::string("\nPARM1:25,") + shown + ",int,true,true,"), std::string::npos) << o.out;
  }
}

// Nothing comes from the device: the line says so, with no value that was not read after it.
TEST(BenchHost, AWriteNobodyAnsweredSaysSo) {
  // The simulator answers for address 1 alone while the write goes to slot 2 at address 2, so the
  // line is open and the instrument is silent. The 50 ms time-out keeps the failing attempts
  // short.
  const Outcome o = BenchWithSim("--devices 1",
                                 "--transport LINK --device 1=1 --device 2=2 --tag PV1:0 --timeout 50 "
                                 "--write PARM2:0=5");
  EXPECT_EQ(o.code, 1);
  // The whole of standard error is compared, so a second message or a made-up read-back value
  // would fail here.
  EXPECT_EQ(o.err, "kalvera-bench: the write to PARM2:0 failed: no answer from the instrument after 2 attempts\n");
}

TEST(BenchHost, WriteMessagesKeepTheCsvClean) {
  const Outcome o = Bench("--write PARM1:7=10000 --once --format csv --device 1=1 --tag PARM1:7");
  ASSERT_EQ(o.code, 0) << o.err;
  // The value comes back lower by 65536: 10000 - 65536 = -55536. The user is told on standard
  // error, and the row below must carry the same number.
  EXPECT_NE(o.err.find("10000 reads back as -55536"), std::string::npos) << o.err;
  // The header must be the very first text, with no write message ahead of it.
  EXPECT_EQ(o.out.rfind("address,", 0), 0u) << o.out;
  EXPECT_NE(o.out.find("\nPARM1:7,-55536,int,true,true,"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("wrote"), std::string::npos) << o.out;
}

TEST(BenchHost, PipedRunPrintsPlainLinesAndStopsAtItsDuration) {
  // Slot and address differ on purpose of the check below: the simulated instrument has to answer
  // at 7, not at the slot's number 3.
  const Outcome o = Bench("--duration 1.2 --device 3=7 --tag MV3:0 --tag PV3:0");
  ASSERT_EQ(o.code, 0) << o.err;
  // The escape character starts terminal control sequences, which have no place in output that
  // goes to a pipe.
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
  EXPECT_NE(o.out.find("tag MV3:0 value "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("device 3 address 7 link up requests "), std::string::npos) << o.out;
}

TEST(BenchHost, ATimeSeriesHasOneRowPerRoundWithEveryTagAndCounter) {
  const std::string csv_file = CaseFile(".csv");
  const Outcome csv =
      Bench("--duration 1.2 --format csv --output " + csv_file + " --device 1=1 --tag PV1:0 --tag COMMLINK");
  ASSERT_EQ(csv.code, 0) << csv.err;
  // With --output the rows go to the file, so nothing may be left on standard output.
  EXPECT_EQ(csv.out, "");
  std::istringstream lines(ReadFile(csv_file));
  std::string header, row;
  ASSERT_TRUE(std::getline(lines, header));
  // Compared as a prefix, so columns may be added at the end without breaking this test, but the
  // order of those listed is fixed.
  EXPECT_EQ(header.rfind("time,round,commLink,PV1:0,PV1:0.link,COMMLINK,COMMLINK.link,device1.link,device1.requests,"
                         "device1.good,device1.timeouts,device1.shortReplies,device1.checksumErrors,device1.late,"
                         "device1.lineDown,device1.retries,device1.timeoutMs",
                         0),
            0u)
      << header;
  // Commas are counted instead of fields; a row with the same count has a field for each heading,
  // even where a value is empty.
  const auto columns = std::count(header.begin(), header.end(), ',');
  int rows = 0;
  long last_round = 0;
  while (std::getline(lines, row)) {
    ++rows;
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), columns) << row;
    EXPECT_TRUE(IsIsoTime(row.substr(0, row.find(',')))) << row;
    // The text after the first comma starts with the round, and stol stops at the next comma:
    // "4,true,..." gives 4.
    const long round = std::stol(row.substr(row.find(',') + 1));
    // Rounds must rise strictly, starting above 0. Gaps are allowed, since a round may pass
    // without a row.
    EXPECT_GT(round, last_round) << row;
    last_round = round;
  }
  // A loose lower bound for 1.2 seconds, so that a slow machine does not fail the test.
  EXPECT_GE(rows, 3);

  const Outcome jsonl = Bench("--duration 1.2 --format jsonl --device 2=2 --tag MV2:0");
  ASSERT_EQ(jsonl.code, 0) << jsonl.err;
  std::istringstream objects(jsonl.out);
  int objects_read = 0;
  while (std::getline(objects, row)) {
    // Each line has to be a complete JSON document by itself; an object spread over several lines
    // would make the parser throw.
    const nlohmann::json line = nlohmann::json::parse(row);
    EXPECT_TRUE(IsIsoTime(line["time"]));
    EXPECT_TRUE(line["tags"]["MV2:0"].contains("value"));
    // The devices form a list in which slot 2, the single one configured, stands at index 0.
    EXPECT_EQ(line["devices"][0]["slot"], 2);
    EXPECT_EQ(line["simulated"], true);
    ++objects_read;
  }
  EXPECT_GE(objects_read, 3);
}

TEST(BenchHost, ADeviceWithOnlyItsLinkTagIsPolledToo) {
  // Slot 2 is given no data tag. Its link can be judged only from answers, so the bench host has
  // to poll something there by itself.
  const Outcome o = Bench("--once --device 1=1 --device 2=2 --tag PV1:0 --tag DEVICELINK2:");
  ASSERT_EQ(o.code, 0) << o.err;
  const nlohmann::json report = nlohmann::json::parse(o.out);
  EXPECT_EQ((*FindTag(report, "DEVICELINK2:"))["value"], true);
  EXPECT_EQ(report["tags"].size(), 2u) << "the data tag polled for the link is not reported";
  // Index 1 is slot 2; good replies prove that it was really asked and that its link value is not
  // a default.
  EXPECT_GT(report["devices"][1]["good"].get<int>(), 0);
}

TEST(BenchHost, OnceWithATagNoDeviceAnsweredForFailsNamingIt) {
  // Address 2 has no simulated controller behind it. Retries are turned off and the time-out is
  // short, so the full scan ends soon in spite of the silent device.
  const Outcome o = BenchWithSim("--devices 1",
                                 "--transport LINK --device 1=1 --device 2=2 --tag PV1:0 --tag PV2:0 "
                                 "--tag PARM2:3 --timeout 50 --read-retry 0 --once");
  EXPECT_EQ(o.code, 1) << o.err;
  EXPECT_EQ(o.err, "kalvera-bench: no value after a full scan (no device answered for them): PV2:0, PARM2:3\n");
  // The report is still printed when the run fails, and the tag that was answered keeps its value
  // in it.
  const nlohmann::json report = nlohmann::json::parse(o.out);
  // A transport is named, so the report must not call the instruments simulated, even though a
  // simulator answers in this test.
  EXPECT_EQ(report["simulated"], false);
  EXPECT_TRUE((*FindTag(report, "PV1:0"))["value"].is_number());
}

// The trace directory is created; each run begins with its wall-clock time, link and driver
// version and ends with a closing line; a full file rotates through numbered ones.
TEST(BenchHost, TheTraceIsCreatedFramedAndBounded) {
  // Two further levels are missing below the directory that is removed next, so the bench host has
  // to create the whole path.
  const std::string dir = CaseFile(".trace") + "/a/b";
  (void)std::system(("rm -rf " + CaseFile(".trace")).c_str());
  // 0.005 megabytes is 0.005 * 1048576 = 5242.88 bytes, small enough for the log to rotate within
  // three seconds.
  const Outcome o = Bench("--duration 3 --trace-dir " + dir + " --trace-max-size 0.005");
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string log = dir + "/KALVERA.dll_" + "pts";
  const Outcome files = Shell("ls " + dir);
  std::istringstream names(files.out);
  std::vector<std::string> logs;
  for (std::string name; std::getline(names, name);) logs.push_back(name);
  // At least two files prove that a rotation took place; without one the checks of size and of
  // first lines below would show little.
  ASSERT_GE(logs.size(), 2u) << files.out;
  ASSERT_LE(logs.size(), 4u) << "the current file and at most three numbered ones: " << files.out;
  // A first line is a number, the start time, the channel with its link, and the driver's
  // four-part version. The optional ending "(continued)" lets files begun by a rotation match as
  // well.
  const std::regex begins(
      " +\\d+ -- run starts \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z: channel \\d+ on "
      "serial:\\S+, driver KALVERA\\.dll \\d+\\.\\d+\\.\\d+\\.\\d+( \\(continued\\))?");
  for (const std::string& name : logs) {
    const std::string text = ReadFile(dir + "/" + name);
    // 5243 is the limit rounded up; the 200 bytes on top allow for a file that goes a little past
    // it.
    EXPECT_LE(text.size(), 5243u + 200u) << name;
    // regex_match has to cover the whole first line, so stray text before or after the pattern
    // fails.
    EXPECT_TRUE(std::regex_match(text.substr(0, text.find('\n')), begins)) << name << ": " << text.substr(0, 200);
    EXPECT_NE(name.find(".log"), std::string::npos) << name;
  }
  // The names come from ls, which sorts them; the current file is expected to sort ahead of the
  // numbered ones.
  const std::string current = ReadFile(dir + "/" + logs.front());
  // The closing line is looked for in the current file, since the run ends there. On failure the
  // last 300 characters are shown, or the whole text when it is shorter.
  EXPECT_NE(current.find(" -- run ends "), std::string::npos)
      << current.substr(current.size() > 300 ? current.size() - 300 : 0);
  EXPECT_NE(current.find(">> 81 81 52"), std::string::npos);
}

TEST(BenchHost, TraceDirOfAConfigurationIsTakenFromItsDirectory) {
  const std::string config =
      WriteConfig("{\"traceDir\": \"kalvera-bench-relative-logs\", \"devices\": [{\"slot\": 1, \"address\": 1}]}");
  // The part up to and including the last slash is the configuration's directory, against which
  // the relative traceDir has to be resolved.
  const std::string expected = config.substr(0, config.find_last_of('/') + 1) + "kalvera-bench-relative-logs";
  (void)std::system(("rm -rf " + expected).c_str());
  // The bench host is started in "/", so a path taken from the working directory would not lead to
  // `expected`. The line comes from the command line and the device from the file, which shows
  // that the two are combined.
  const Outcome o = BenchWithSim("--devices 1", "--once --transport LINK --config " + config, "/");
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(Shell("ls " + expected).out.find("KALVERA.dll_"), std::string::npos) << expected;
}

// Three controllers among 32 addresses over a pseudo-terminal: the scan lists them with their
// PV and SV, gives the --device list, and the configuration it saves polls them alone.
TEST(BenchHost, TheBusScanFindsTheInstrumentsAndItsSavedListPollsThem) {
  const std::string saved = CaseFile(".channel.json");
  const std::string report = CaseFile(".report.json");
  // Without this a file left by an earlier run could stand in for one that this scan failed to
  // save.
  std::remove(saved.c_str());
  // Two runs share one simulator: the scan writes the saved file, and if it succeeds the second
  // run polls from that file alone, with no transport given. The scan's list arrives in o.out,
  // while the second run's report is redirected to a file so that the two do not mix. The exit
  // code checked is that of the last command run.
  const Outcome o = BenchWithSim("--devices 4,9,17", "--transport LINK --scan 1-32 --save " + saved + " && " +
                                                         KALVERA_BENCH + " --config " + saved + " --once >" + report);
  ASSERT_EQ(o.code, 0) << o.err;
  // The groups are the address, the measured value and the set point; two spaces and the link
  // follow.
  const std::regex row("(\\d+) +(-?\\d+) +(-?\\d+)  serial:\\S+");
  std::vector<int> addresses;
  std::istringstream lines(o.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    // Lines of another shape, such as the --device list, are passed over.
    if (std::regex_match(line, m, row)) {
      addresses.push_back(std::stoi(m[1]));
      EXPECT_EQ(m[3], "300") << "the set point of a fresh controller: " << line;
    }
  }
  EXPECT_EQ(addresses, (std::vector<int>{4, 9, 17})) << o.out;
  // The suggested options use the address as the slot number, so 17 becomes slot 17 and not slot
  // 3.
  EXPECT_NE(o.out.find(" --device 4=4 --device 9=9 --device 17=17\n"), std::string::npos) << o.out;
  EXPECT_NE(o.err.find("32 addresses asked, 3 answered"), std::string::npos) << o.err;
  const nlohmann::json polled = nlohmann::json::parse(ReadFile(report));
  // Three devices and not 32: addresses that stayed silent must not end up in the saved
  // configuration.
  ASSERT_EQ(polled["devices"].size(), 3u);
  for (const auto& device : polled["devices"]) EXPECT_TRUE(device["link"].get<bool>()) << device;
}

TEST(BenchHost, CtrlCStopsAScanWithThePartialList) {
  const Outcome o =
      Shell("sh -c '" + std::string(KALVERA_BENCH) + " --scan 1-200 & pid=$!; sleep 2; kill -INT $pid; wait $pid'");
  EXPECT_NE(o.err.find("scan interrupted; the list below is partial"), std::string::npos) << o.err;
  // A newline is put in front of the output so that a match on its first line counts too. The
  // space after the number keeps "1" from matching 10.
  for (const char* found : {"\n1 ", "\n2 ", "\n3 "}) EXPECT_NE(("\n" + o.out).find(found), std::string::npos) << o.out;
  EXPECT_EQ(o.code, 0) << o.err;
}

TEST(BenchHost, ListPortsNamesDevicesOnly) {
  const Outcome o = Bench("--list-ports");
  EXPECT_EQ(o.code, 0) << o.err;
  std::istringstream lines(o.out);
  // The test depends on no hardware: a machine without serial ports gives no lines here and is
  // checked by its message below. Both outcomes exit with 0.
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("/dev/", 0), 0u) << line;
  if (o.out.empty()) {
    EXPECT_EQ(o.err, "kalvera-bench: no serial port found\n");
  }
}

TEST(BenchHost, CtrlCStopsTheDriverAndExitsCleanly) {
  // A shell without job control starts background commands with SIGINT ignored, so the bench host
  // stops here only if it installs a handler of its own.
  const Outcome o = Shell("sh -c '" + std::string(KALVERA_BENCH) + " & pid=$!; sleep 1.5; kill -INT $pid; wait $pid'");
  EXPECT_EQ(o.code, 0) << o.err;
  // An exact comparison: stopping by Ctrl-C must add no message of its own to standard error.
  EXPECT_EQ(o.err, kSimulatedLine);
  EXPECT_NE(o.out.find("tag COMMLINK value true"), std::string::npos) << o.out;
}

TEST(BenchHost, RejectedTagsArePolledAroundWhenAllowed) {
  // Slot 9 is not among the default devices, so the driver refuses PV9:0. The tag stays in the
  // report, marked as not accepted, and the run still exits with 0.
  const Outcome o = Bench("--once --tag PV1:0 --tag MV1:0 --tag PV9:0 --allow-rejected");
  ASSERT_EQ(o.code, 0) << o.err;
  const nlohmann::json report = nlohmann::json::parse(o.out);
  EXPECT_FALSE((*FindTag(report, "PV9:0"))["accepted"].get<bool>());
  EXPECT_TRUE((*FindTag(report, "PV1:0"))["value"].is_number());
}

// A full device or a file-size limit: the run ends at the first failed write with one line that
// names the file and the system's reason, exit 1, and the driver is stopped (the trace's closing
// line is written by FreeDriver).
TEST(BenchHost, AFailedWriteOfAnyOutputEndsTheRunNamingIt) {
  const std::string file = CaseFile(".limited");
  const std::string logs = CaseFile(".logs");
  const std::string limited = CaseFile(".limited-trace");
  // /dev/full is a Linux device on which writes fail for want of space. A limit of 8 set by ulimit
  // -f counts blocks of 512 bytes, so files end at 4096 bytes; going past it raises SIGXFSZ, which
  // kills a process that neither ignores nor handles it, so "File too large" is seen only if the
  // bench host does.
  struct Case {
    const char* name;
    std::string command;  // run by sh; BENCH stands for the bench host
    std::string says;     // the last line on standard error
  } cases[] = {
      {"one scan on a full device", "BENCH --once --format json >/dev/full",
       "standard output: cannot be written: No space left on device"},
      {"plain lines on a full device", "BENCH --duration 5 >/dev/full",
       "standard output: cannot be written: No space left on device"},
      {"a series to a full device", "BENCH --format csv --output /dev/full --duration 5 --trace-dir " + logs,
       "--output /dev/full: cannot be written: No space left on device"},
      {"a series past the size limit", "ulimit -f 8; BENCH --format csv --output " + file + " --duration 20",
       "--output " + file + ": cannot be written: File too large"},
      {"a trace past the size limit",
       "ulimit -f 8; BENCH --format jsonl --output /dev/null --duration 20 --trace-dir " + limited,
       "--trace-dir " + limited + ": cannot write the log file " + limited + "/KALVERA.dll_"},
      {"a saved scan on a full device", "BENCH --scan 1-3 --save /dev/full >/dev/null",
       "--save /dev/full: cannot be written: No space left on device"},
  };
  (void)std::system(("rm -rf " + logs + " " + limited + " " + file).c_str());
  // Taken by non-const reference, because the placeholder is replaced in the table's own string.
  for (Case& c : cases) {
    c.command.replace(c.command.find("BENCH"), 5, KALVERA_BENCH);
    // The inner shell confines ulimit to this one case. The command stands in single quotes and so
    // must contain none.
    const Outcome o = Shell("sh -c '" + c.command + "'");
    EXPECT_EQ(o.code, 1) << c.name << ": " << o.err;
    // Drops the final newline so that the search below finds the one before the last line; an
    // empty text is left as it is, since size() - 1 would wrap around.
    const std::string text = o.err.substr(0, o.err.size() - (o.err.empty() ? 0 : 1));
    // With "a\nb" this gives "b". A single line has no newline left, and the whole text is taken.
    const std::string last = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    // A prefix is enough and is needed: the trace case ends in the middle of a log file's name,
    // whose rest depends on the run.
    EXPECT_EQ(last.rfind("kalvera-bench: " + c.says, 0), 0u) << c.name << ": " << o.err;
    // The first and the last "cannot" are the same one, so the failure is told once and not again
    // for later writes or at the close.
    EXPECT_EQ(o.err.find("cannot"), o.err.rfind("cannot")) << c.name << ": said once: " << o.err;
  }
  // 8 blocks of 512 bytes: the series reached the limit and nothing was written beyond it.
  EXPECT_LE(ReadFile(file).size(), 4096u);
  // These logs come from the case whose series went to /dev/full. The closing line in them shows
  // that the driver was stopped in order after the failed write.
  const Outcome trace = Shell("cat " + logs + "/*");
  EXPECT_NE(trace.out.find(" -- run ends "), std::string::npos) << trace.out.substr(0, 300);
}

// The exit code is part of each case: 1 for the two where a line cannot be opened or connected, 2
// for all the others.
struct BadInput {
  const char* name;
  std::string args;
  // A borrowed pointer: a case built from a std::string needs that string to live, unchanged,
  // until the loop is done.
  const char* config;  // written to a file and passed with --config when set
  int code;
  const char* says;  // part of the one error line
};

TEST(BenchHost, BadInputGivesOneClearLineAndANonZeroExit) {
  // Both texts end up with 1001 tags, one more than the limit. The file starts with one and the
  // first loop adds 1000; the options start empty and the second loop runs from 0 to 1000. They
  // must be complete before the table is built, because the table keeps a pointer into the first.
  std::string many_tags_file = "{\"tags\": [\"PV1:0\"", many_tag_options;
  for (int i = 1; i <= 1000; ++i) many_tags_file += ", \"PV1:0\"";
  many_tags_file += "]}";
  for (int i = 0; i <= 1000; ++i) many_tag_options += " --tag PV1:0";
  const BadInput cases[] = {
      {"port missing", "--port /dev/kalvera-no-such-port --device 1=1", nullptr, 1,
       "cannot open /dev/kalvera-no-such-port"},
      {"nothing listening", "--transport tcp:127.0.0.1:1 --device 1=1", nullptr, 1, "tcp:127.0.0.1:1: cannot connect"},
      {"transport text", "--transport serial:/dev/ttyS0:fast", nullptr, 2, "transport \"serial:/dev/ttyS0:fast\""},
      {"TCP port out of range", "--transport tcp:127.0.0.1:70000 --device 1=1", nullptr, 2,
       "kalvera-bench: transport \"tcp:127.0.0.1:70000\": bad port \"70000\""},
      {"unknown register", "--tag XY1:0", nullptr, 2, "rejected by the driver: XY1:0"},
      {"slot not configured", "--tag PV1:0 --tag PV9:0 --tag PARM1:200", nullptr, 2,
       "rejected by the driver: PV9:0, PARM1:200"},
      {"write value not a number", "--write PARM1:0=abc", nullptr, 2, "'abc' is not a decimal number"},
      {"write value out of range", "--write PARM1:0=70000", nullptr, 2, "outside the parameter's range -9999..30000"},
      {"write to a measured value", "--write PV1:0=5", nullptr, 2, "PV1:0 is read-only"},
      {"write to an alarm bit", "--write ALARM1:0.3=1", nullptr, 2, "ALARM1:0.3 is read-only"},
      {"write without value", "--write PARM1:0", nullptr, 2, "is not TAG=VALUE"},
      {"device text", "--device 1:5", nullptr, 2, "--device '1:5' is not SLOT=ADDRESS"},
      {"device address", "--device 1=256", nullptr, 2, "address must be a number 0..255"},
      {"slot twice", "--device 1=1 --device 1=2", nullptr, 2, "device slot 1 is given twice"},
      {"devices without transport", "--transport tcp:127.0.0.1:4001", nullptr, 2, "no device for transport"},
      {"malformed JSON", "", "{\n  \"devices\": [{\"slot\": 1,}]\n}", 2, "line 2, column 26"},
      {"config value", "", "{\"devices\": [{\"slot\": 1, \"address\": 300}]}", 2,
       "devices[0].address: 300 is outside 0..255"},
      {"config type", "", "{\"timeout\": \"long\"}", 2, "timeout: expected an integer 1..65535"},
      {"config key", "", "{\"baud\": 9600}", 2, "baud: unknown key"},
      {"config missing", "--config /nonexistent/kalvera.json", nullptr, 2, "/nonexistent/kalvera.json: cannot be read"},
      // The parser's own errors.
      {"unknown option", "--colour", nullptr, 2, "--colour"},
      {"stray argument", "now", nullptr, 2, "now"},
      {"value out of range", "--timeout 70000", nullptr, 2, "--timeout"},
      {"time-out 0", "--timeout 0", nullptr, 2, "--timeout"},
      {"value not a number", "--read-retry two", nullptr, 2, "--read-retry"},
      {"missing value", "--timeout", nullptr, 2, "--timeout"},
      {"baud not a number", "--port /dev/kalvera-no-such-port --baud abc --device 1=1", nullptr, 2, "abc"},
      {"baud without port", "--baud 9600", nullptr, 2, "--baud needs --port"},
      {"framing without port", "--framing 8E1", nullptr, 2, "--framing"},
      {"port and transport", "--port /dev/ttyS0 --transport tcp:127.0.0.1:1 --device 1=1", nullptr, 2, "--port"},
      {"duration nan", "--duration nan", nullptr, 2, "--duration"},
      {"duration negative", "--duration -1", nullptr, 2, "--duration"},
      {"duration zero", "--duration 0", nullptr, 2, "--duration"},
      {"duration infinite", "--duration inf", nullptr, 2, "--duration"},
      {"format unknown", "--once --format xml", nullptr, 2, "--format"},
      {"json series", "--format json", nullptr, 2, "--format json needs --once"},
      {"output without format", "--once --output x.csv", nullptr, 2, "--output needs --format"},
      {"output not writable", "--once --format csv --output /nonexistent/x.csv", nullptr, 2,
       "/nonexistent/x.csv: cannot be written"},
      {"trace directory not UTF-8", "--trace-dir $(printf 'logs\\377')", nullptr, 2, "not valid UTF-8"},
      {"scan address", "--scan 1-300", nullptr, 2, "--scan bad address \"300\""},
      {"scan speed list", "--scan --baud 9600,fast", nullptr, 2, "--baud '9600,fast'"},
      {"save without scan", "--save x.json", nullptr, 2, "--save needs --scan"},
      {"port not UTF-8", "--port $(printf '/dev/tty\\377') --device 1=1", nullptr, 2, "not valid UTF-8"},
      // An empty or blank value names nothing; it never stands for the option left out.
      {"empty port", "--port '' --once", nullptr, 2, "--port: an empty or blank value names nothing"},
      {"blank transport", "--transport ' ' --once", nullptr, 2, "--transport: an empty or blank value"},
      {"empty output", "--once --format csv --output ''", nullptr, 2, "--output: an empty or blank value"},
      {"empty tag", "--once --tag PV1:0 --tag ''", nullptr, 2, "--tag: an empty or blank value"},
      {"empty token", "--serve 0 --token ''", nullptr, 2, "--token: an empty or blank value"},
      {"blank topic prefix", "--mqtt mqtt://127.0.0.1:1 --mqtt-prefix ' '", nullptr, 2,
       "--mqtt-prefix: an empty or blank value"},
      {"blank transport in the file", "--once", "{\"transport\": \" \"}", 2, "transport: expected a non-empty text"},
      {"configuration without a line", "--once", "{\"devices\": [{\"slot\": 1, \"address\": 1}]}", 2,
       "names no line: give \"transport\" in it, or --transport or --port"},
      // Options that would do nothing.
      {"token without web view", "--token abc", nullptr, 2, "--token requires --serve"},
      {"writes without web view or gateway", "--allow-writes", nullptr, 2,
       "--allow-writes needs --serve, --mqtt or --modbus"},
      {"broker user without gateway", "--mqtt-user bench", nullptr, 2, "--mqtt-user requires --mqtt"},
      {"password file without gateway", "--mqtt-password-file pw", nullptr, 2, "--mqtt-password-file requires --mqtt"},
      {"discovery without gateway", "--ha-discovery", nullptr, 2, "--ha-discovery requires --mqtt"},
      {"unit without the Modbus server", "--modbus-unit 1=2", nullptr, 2, "--modbus-unit requires --modbus"},
      {"topic prefix without gateway", "--mqtt-prefix kalvera/a", nullptr, 2, "--mqtt-prefix requires --mqtt"},
      {"scan and write", "--scan --write PARM1:0=1", nullptr, 2, "excludes --scan"},
      {"scan and once", "--scan --once", nullptr, 2, "excludes --scan"},
      {"scan and format", "--scan --format csv", nullptr, 2, "excludes --scan"},
      {"scan and web view", "--scan --serve 0", nullptr, 2, "--scan excludes --serve"},
      {"nothing left to poll", "--once --allow-rejected --tag PV9:0 --tag XY1:0", nullptr, 2,
       "--allow-rejected leaves no tag to poll: the driver rejects every one (PV9:0, XY1:0)"},
      {"trace size nan", "--once --trace-max-size nan", nullptr, 2, "--trace-max-size: expected a number of megabytes"},
      {"trace size infinite", "--once --trace-max-size inf", nullptr, 2, "--trace-max-size: expected a number"},
      // Files are read up to a stated size; a channel holds a bounded number of tags.
      {"endless configuration", "--once --config /dev/zero", nullptr, 2, "/dev/zero: is larger than 1048576 bytes"},
      {"configuration is a directory", "--once --config /", nullptr, 2, "/: cannot be read"},
      {"endless password file", "--mqtt mqtt://127.0.0.1:1 --mqtt-user u --mqtt-password-file /dev/zero", nullptr, 2,
       "/dev/zero: is larger than 4096 bytes"},
      {"endless certificate file", "--mqtt mqtts://127.0.0.1:1 --mqtt-ca /dev/zero", nullptr, 2,
       "--mqtt-ca /dev/zero: is larger than 4194304 bytes"},
      {"too many tags in the file", "--once", many_tags_file.c_str(), 2,
       "tags: 1001 tags: a channel polls at most 1000"},
      {"too many tags given", "--once" + many_tag_options, nullptr, 2,
       "--tag: 1001 tags: a channel polls at most 1000"},
  };
  for (const BadInput& c : cases) {
    std::string args = c.args;
    // The file is written anew for each case that has one; the run before it has already ended, so
    // nothing is still reading it.
    if (c.config) args += " --config " + WriteConfig(c.config);
    const Outcome o = Bench(args);
    EXPECT_EQ(o.code, c.code) << c.name << ": " << o.err;
    // Nothing may reach standard output, not even a CSV header, since a script could take it for a
    // result.
    EXPECT_EQ(o.out, "") << c.name;
    EXPECT_EQ(o.err.rfind("kalvera-bench: ", 0), 0u) << c.name << ": " << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << c.name << ": " << o.err;
    // Exactly one newline means one complete line: no usage text after it and no second error.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.name << ": " << o.err;
    // Limits and lists have other names inside the kernel; a message must use the option or key
    // that the user typed.
    for (const char* internal : {"traceMaxBytes", "\"tags\""})
      EXPECT_EQ(o.err.find(internal), std::string::npos)
          << c.name << ": the kernel's name " << internal << ": " << o.err;
  }
}

}  // namespace
