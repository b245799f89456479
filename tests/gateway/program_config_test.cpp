// The built kalvera-gateway judging configuration files: each bad file of the table
// (bad_configs.json) ends with its exact lines and exit code 2, both with --check and at the
// start of a run; good files pass --check with 0.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ChildProcess.h"
#include "gateway_fixture.h"

namespace {

// The name serves both as the file name and as the gtest parameter name, so it may hold only
// letters, digits and underscores and must be unique in the table. Text and errors may contain the
// placeholders {dir} and {file}, the latter only in errors, which are filled in when the case
// runs.
struct BadFile {
  std::string name;
  std::string text;
  std::vector<std::string> errors;
};

std::string Read(const std::string& path) {
  // A file that cannot be opened gives an empty string, which the JSON parser in Table then
  // rejects by throwing.
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that itself contains the
  // searched text is not replaced again and the loop ends.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::vector<BadFile> Table() {
  std::vector<BadFile> table;
  for (const nlohmann::json& c : nlohmann::json::parse(Read(KALVERA_GATEWAY_TESTS "/bad_configs.json"))) {
    // A case with "text" is written out as it stands, which allows files that are not valid JSON;
    // otherwise "config" is dumped with an indent of 2. A case with neither makes at() throw.
    BadFile bad{c.at("case"), c.contains("text") ? c.at("text").get<std::string>() : c.at("config").dump(2), {}};
    // The order is kept, because the test joins these lines and compares them with the whole error
    // output.
    for (const nlohmann::json& e : c.at("errors")) bad.errors.push_back(e);
    table.push_back(bad);
  }
  return table;
}

struct Finished {
  int code;
  std::string out, err;
};

// Runs the program to its end and returns its exit code and both outputs, which are taken only
// after the wait. A failed start is recorded as a test failure but does not stop the caller.
Finished Gateway(const std::vector<std::string>& args) {
  testproc::ChildProcess gateway;
  std::vector<std::string> argv{KALVERA_GATEWAY};
  argv.insert(argv.end(), args.begin(), args.end());
  EXPECT_TRUE(gateway.Start("gateway", argv));
  const int code = gateway.Wait(60000);
  return {code, gateway.Output(), gateway.Errors()};
}

// The files a case's configuration names: a serial device and a link to it, a password file.
std::string Prepared() {
  // The directory comes with a trailing slash, so names are appended directly here and in the
  // tests.
  const std::string dir = gwtest::CaseDir();
  gwtest::WriteFile(dir + "ttyREAL", "");
  std::filesystem::create_symlink(dir + "ttyREAL", dir + "ttyLINK");
  gwtest::WriteFile(dir + "password", "secret\n");
  return dir;
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of BadFile.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const BadFile& bad, std::ostream* out) { *out << bad.name; }

class BadConfiguration : public testing::TestWithParam<BadFile> {};

TEST_P(BadConfiguration, EndsWithItsLinesAndExitCodeTwo) {
  const BadFile& bad = GetParam();
  const std::string dir = Prepared();
  const std::string file = dir + bad.name + ".json";
  // The trailing slash is cut off, so that "{dir}/password" in a case becomes a path with a single
  // slash.
  gwtest::WriteFile(file, Replaced(bad.text, "{dir}", dir.substr(0, dir.size() - 1)));
  std::string expected;
  for (const std::string& e : bad.errors)
    expected += "error: " + Replaced(Replaced(e, "{file}", file), "{dir}", dir.substr(0, dir.size() - 1)) + "\n";
  // The same lines are demanded from a check and from a real start, so the two ways cannot drift
  // apart in how they judge a file.
  for (const char* option : {"--check", "--config"}) {
    SCOPED_TRACE(option);
    const Finished run = Gateway({option, file});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(run.out, "");
  }
}

// The table is read when gtest registers the tests, before the first one runs, so a case added to
// the JSON file becomes a test of its own with no change here.
INSTANTIATE_TEST_SUITE_P(Table, BadConfiguration, testing::ValuesIn(Table()),
                         [](const testing::TestParamInfo<BadFile>& info) { return info.param.name; });

TEST(GatewayProgram, FilesThatCannotBeReadOrAreTooLargeAreBadInput) {
  const std::string dir = gwtest::CaseDir();
  const std::string big = dir + "big.json";
  // The spaces alone fill 1048576 bytes and the text around them adds 13, so the file is just over
  // the limit while still being valid JSON.
  gwtest::WriteFile(big, "{\"lines\": [" + std::string(1024 * 1024, ' ') + "]}");
  const struct {
    std::string file, error;
  } cases[] = {
      {dir + "missing.json", dir + "missing.json: cannot be read: No such file or directory"},
      {big, big + ": is larger than 1048576 bytes"},
      {"/dev/zero", "/dev/zero: is larger than 1048576 bytes"},
  };
  // /dev/zero never ends and reports a size of 0, so its row passes only if the limit is applied
  // to the bytes actually read and not to the size the file system gives.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Finished run = Gateway({"--check", c.file});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "error: " + c.error + "\n");
  }
}

TEST(GatewayProgram, TheShippedExampleAndAFileWithEveryKeyAreGood) {
  const std::string dir = Prepared();
  for (const char* file : {"token", "ca.crt", "client.crt", "client.key"}) gwtest::WriteFile(dir + file, "x\n");
  const std::string full = dir + "full.json";
  gwtest::WriteFile(full, Replaced(Read(KALVERA_GATEWAY_TESTS "/full.json"), "{dir}", dir.substr(0, dir.size() - 1)));
  // The first pair spells out its type because a braced list in a range-for takes its element type
  // from there; the second converts to it. The expected counts also cover the singular "1 line".
  for (const auto& [file, lines] :
       {std::pair<std::string, std::string>{KALVERA_EXAMPLES "/gateway.json", "1 line"}, {full, "2 lines"}}) {
    SCOPED_TRACE(file);
    const Finished run = Gateway({"--check", file});
    EXPECT_EQ(run.code, 0);
    // The good verdict goes to the error output too, as an info line.
    EXPECT_EQ(run.err, "info: " + file + ": good, " + lines + "\n");
  }
}

TEST(GatewayProgram, ACommandLineWithoutAFileOrWithBothIsBadInput) {
  // The error strings are complete here, with prefix and line end, unlike those of the JSON table.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "error: give --config FILE to run, or --check FILE (--help lists the options)\n"},
      {{"--config", "a.json", "--check", "b.json"}, "error: --config excludes --check (--help lists the options)\n"},
      {{"--colour"}, "error: The following argument was not expected: --colour (--help lists the options)\n"},
  };
  for (const auto& c : cases) {
    const Finished run = Gateway(c.args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, c.error);
  }
}

TEST(GatewayProgram, PrintsTheModbusRegisterMap) {
  const Finished run = Gateway({"--modbus-map"});
  EXPECT_EQ(run.code, 0);
  // Only one row is looked for, so the rest of the map may change without touching this test.
  EXPECT_NE(run.out.find("| holding registers (03, 06, 16) | 0-199 |"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST(GatewayProgram, AServiceThatCannotStartEndsTheRunWithOne) {
  // A port that is taken: a listening socket of this test's own.
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port lets the kernel pick a free one at bind. bind does not write it back, so
  // getsockname reads it into the same struct.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Listening matters: on Linux a socket that is merely bound can share its port with another when
  // both set SO_REUSEADDR, a listening one cannot.
  ASSERT_EQ(listen(taken, 1), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&a), &size), 0);
  const std::string port = std::to_string(ntohs(a.sin_port));
  const std::string file = gwtest::CaseDir() + "gateway.json";
  const nlohmann::json line =
      gwtest::LineObject("a", "tcp:127.0.0.1:" + std::to_string(testproc::FreeLoopbackPort()), {1}, {"PV1:0"});
  for (const char* section : {"web", "modbus"}) {
    SCOPED_TRACE(section);
    gwtest::WriteFile(file, nlohmann::json{{"lines", {line}}, {section, {{"listen", "127.0.0.1:" + port}}}}.dump());
    const Finished run = Gateway({"--config", file});
    // The configuration itself is good, so the code is 1 and not the 2 of bad input.
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.err.find("error: " + std::string(section) + ": cannot listen on 127.0.0.1:" + port),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("error: a service cannot start; the run ends"), std::string::npos) << run.err;
  }
  // Held open until both sections have run, since each needs the port to be taken.
  close(taken);
}

}  // namespace
