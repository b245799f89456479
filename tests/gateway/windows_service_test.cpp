// The win32 build's kalvera-gateway.exe as a Windows service under Wine, driven from this native
// test: installed, started, polling a simulated line (the in-process simulator on a loopback
// port), reloaded, stopped and uninstalled through Wine's Service Control Manager, with its log
// file beside its configuration; and run from the console, stopped by Ctrl-C.
// KALVERA_GATEWAY_COMMAND is the command that runs the program ("scripts/wine-run ...exe").
// Every case installs a service of its own name: runs of the tests at the same time share the
// Wine prefix.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "gateway_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> GatewayCommand() {
  std::vector<std::string> words;
  const char* command = std::getenv("KALVERA_GATEWAY_COMMAND");
  std::istringstream text(command ? command : "");
  for (std::string word; text >> word;) words.push_back(word);
  return words;
}

// The Windows name of a native path, through Wine's drive Z:.
std::string WindowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Outcome {
  int code = -1;
  std::string out, err;
};

class WindowsService : public testing::Test {
 protected:
  void SetUp() override {
    command_ = GatewayCommand();
    if (command_.size() < 2) GTEST_SKIP() << "KALVERA_GATEWAY_COMMAND names no Windows program";
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    name_ = "kalvera-gw-" + std::string(test->name()).substr(0, 24) + "-" + std::to_string(getpid());
    // A directory with a space in its name, as Windows installations have them.
    dir_ = gwtest::CaseDir() + "gateway conf/";
    std::filesystem::create_directories(dir_);
    config_ = dir_ + "gateway.json";
    log_ = dir_ + "kalvera-gateway.log";
  }
  void TearDown() override {
    if (!name_.empty()) Gateway({"service", "uninstall", "--name", name_});
  }

  // Runs the program with `args` to its end.
  Outcome Gateway(const std::vector<std::string>& args, int limit_ms = 180000) {
    std::vector<std::string> argv = command_;
    argv.insert(argv.end(), args.begin(), args.end());
    return RunToEnd(argv, limit_ms);
  }
  // Wine's own sc, beside the program's runner.
  Outcome Sc(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {command_[0], "sc"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunToEnd(argv, 60000);
  }
  Outcome RunToEnd(const std::vector<std::string>& argv, int limit_ms) {
    testproc::ChildProcess child;
    Outcome outcome;
    if (!child.Start("run" + std::to_string(++runs_), argv)) return outcome;
    outcome.code = child.Wait(limit_ms);
    outcome.out = child.Output();
    outcome.err = child.Errors();
    return outcome;
  }

  // Waits until the log file has a line holding `text` after the first `after` bytes; the
  // position after that line, or npos.
  size_t WaitForLog(const std::string& text, size_t after = 0, int limit_ms = 60000) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    do {
      const std::string log = ReadText(log_);
      if (log.size() > after) {
        const size_t at = log.find(text, after);
        if (at != std::string::npos) {
          const size_t end = log.find('\n', at);
          return end == std::string::npos ? log.size() : end + 1;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < deadline);
    return std::string::npos;
  }

  nlohmann::json Config(const std::string& transport, const std::vector<std::string>& tags) const {
    return {{"statusEvery", 1}, {"lines", {gwtest::LineObject("north", transport, {1}, tags)}}};
  }

  std::vector<std::string> command_;
  std::string name_, dir_, config_, log_;
  int runs_ = 0;
};

TEST_F(WindowsService, InstalledStartedPollsReloadsStopsWithFreeDriverAndIsUninstalled) {
  gwtest::SimulatedLine north({1});
  gwtest::WriteFile(config_, Config(north.transport, {"PV1:0"}).dump());

  Outcome o = Gateway({"service", "install", "--name", name_, "--config", WindowsPath(config_), "--start", "demand"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_NE(o.out.find(name_ + ": installed, configuration " + WindowsPath(config_)), std::string::npos) << o.out;
  o = Gateway({"service", "install", "--name", name_, "--config", WindowsPath(config_)});
  EXPECT_EQ(o.code, 2) << o.out << o.err;
  EXPECT_NE(o.err.find("installed already"), std::string::npos) << o.err;
  o = Gateway({"service", "status", "--name", name_});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find(name_ + ": stopped"), std::string::npos) << o.out;

  // Started: running once its line has started, polling, its log beside its configuration.
  o = Gateway({"service", "start", "--name", name_});
  ASSERT_EQ(o.code, 0) << o.out << o.err << ReadText(log_);
  EXPECT_NE(o.out.find(name_ + ": running"), std::string::npos) << o.out;
  size_t at = WaitForLog("info: line north: up");
  ASSERT_NE(at, std::string::npos) << ReadText(log_);
  EXPECT_NE(ReadText(log_).find("info: ready: "), std::string::npos) << ReadText(log_);
  EXPECT_NE(Sc({"query", name_}).out.find("RUNNING"), std::string::npos);
  o = Gateway({"service", "status", "--name", name_});
  EXPECT_NE(o.out.find(name_ + ": running (process "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("configuration " + WindowsPath(config_) + ", log " + WindowsPath(log_)), std::string::npos)
      << o.out;
  ASSERT_NE(at = WaitForLog("rounds", at), std::string::npos) << ReadText(log_);

  // The parameter-change control reads the file again: a changed line restarts; a broken file
  // changes nothing and the service runs on.
  gwtest::WriteFile(config_, Config(north.transport, {"PV1:0", "MV1:0"}).dump());
  o = Gateway({"service", "reload", "--name", name_});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  ASSERT_NE(at = WaitForLog("info: reloaded: restarted north", at), std::string::npos) << ReadText(log_);
  nlohmann::json broken = Config(north.transport, {"PV1:0"});
  broken["lines"][0]["timeout"] = 0;
  gwtest::WriteFile(config_, broken.dump());
  ASSERT_EQ(Gateway({"service", "reload", "--name", name_}).code, 0);
  ASSERT_NE(at = WaitForLog("warning: reload refused", at), std::string::npos) << ReadText(log_);
  EXPECT_NE(ReadText(log_).find("lines[0].timeout"), std::string::npos) << ReadText(log_);
  ASSERT_NE(at = WaitForLog("info: line north: up, ", at), std::string::npos) << ReadText(log_);

  // Stopped: FreeDriver on the line, then the service reports stopped with no error.
  o = Gateway({"service", "stop", "--name", name_});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_NE(o.out.find(name_ + ": stopped"), std::string::npos) << o.out;
  const std::string log = ReadText(log_);
  const size_t stopping = log.find("info: stopping every line", at);
  const size_t freed = log.find("info: line north: stopped (FreeDriver answered 0)", at);
  const size_t stopped = log.find("info: stopped\n", at);
  ASSERT_NE(stopping, std::string::npos) << log;
  ASSERT_NE(freed, std::string::npos) << log;
  ASSERT_NE(stopped, std::string::npos) << log;
  EXPECT_LT(stopping, freed);
  EXPECT_LT(freed, stopped);
  EXPECT_EQ(log.find("\r"), std::string::npos) << "the log's lines end in LF, as natively";

  o = Gateway({"service", "uninstall", "--name", name_});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  o = Gateway({"service", "status", "--name", name_});
  EXPECT_EQ(o.code, 2) << o.out << o.err;
  EXPECT_NE(o.err.find("no service " + name_ + " is installed"), std::string::npos) << o.err;
  name_.clear();
}

TEST_F(WindowsService, ABadFileIsRefusedAtInstallAndAServiceWhoseFileWentBadStopsWithExitCode2) {
  gwtest::SimulatedLine north({1});
  nlohmann::json broken = Config(north.transport, {"PV1:0"});
  broken["lines"][0]["address"] = 1;
  gwtest::WriteFile(config_, broken.dump());
  Outcome o = Gateway({"service", "install", "--name", name_, "--config", WindowsPath(config_), "--start", "demand"});
  EXPECT_EQ(o.code, 2) << o.out << o.err;
  EXPECT_NE(o.err.find("lines[0].address"), std::string::npos) << o.err;
  EXPECT_EQ(Gateway({"service", "status", "--name", name_}).code, 2);

  gwtest::WriteFile(config_, Config(north.transport, {"PV1:0"}).dump());
  ASSERT_EQ(
      Gateway({"service", "install", "--name", name_, "--config", WindowsPath(config_), "--start", "demand"}).code, 0);
  gwtest::WriteFile(config_, broken.dump());
  o = Gateway({"service", "start", "--name", name_});
  EXPECT_EQ(o.code, 1) << o.out << o.err;
  o = Gateway({"service", "status", "--name", name_});
  EXPECT_NE(o.out.find(name_ + ": stopped (exit code 2)"), std::string::npos) << o.out;
  EXPECT_NE(ReadText(log_).find("error: " + WindowsPath(config_) + ": lines[0].address"), std::string::npos)
      << ReadText(log_);
}

// This build has no Modbus server: a file with a "modbus" section is refused by --check with the
// line its run ends with, so that a file checked good here also runs here.
TEST_F(WindowsService, AModbusSectionIsRefusedByCheckAsByTheRun) {
  gwtest::SimulatedLine north({1});
  nlohmann::json config = Config(north.transport, {"PV1:0"});
  gwtest::WriteFile(config_, config.dump());
  Outcome o = Gateway({"--check", WindowsPath(config_)});
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  config["modbus"] = nlohmann::json::object();
  gwtest::WriteFile(config_, config.dump());
  const std::string refused = "error: modbus: not in this build";
  o = Gateway({"--check", WindowsPath(config_)});
  EXPECT_EQ(o.code, 2) << o.out << o.err;
  EXPECT_NE(o.err.find(refused), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find(": good,"), std::string::npos) << o.err;
  o = Gateway({"--config", WindowsPath(config_)});
  EXPECT_EQ(o.code, 1) << o.out << o.err;
  EXPECT_NE(o.err.find(refused), std::string::npos) << o.err;
  name_.clear();
}

TEST_F(WindowsService, ServiceRunFromAConsoleSaysWhatToDo) {
  const Outcome o = Gateway({"service", "run", "--name", name_, "--config", WindowsPath(config_)});
  EXPECT_EQ(o.code, 2) << o.out << o.err;
  EXPECT_NE(o.err.find("service run is what the service manager starts"), std::string::npos) << o.err;
  name_.clear();
}

// From a console, Ctrl-C (which Wine makes of SIGINT) stops every line with FreeDriver, as SIGINT
// does natively.
TEST_F(WindowsService, CtrlCOnTheConsoleStopsEveryLineWithFreeDriver) {
  gwtest::SimulatedLine north({1});
  gwtest::WriteFile(config_, Config(north.transport, {"PV1:0"}).dump());
  std::vector<std::string> argv = command_;
  argv.insert(argv.end(), {"--config", WindowsPath(config_)});
  testproc::ChildProcess gateway;
  ASSERT_TRUE(gateway.Start("console", argv));
  ASSERT_TRUE(gateway.WaitForErrorLine("info: ready: ", 60000, nullptr)) << gateway.Errors();
  gateway.Signal(SIGINT);
  EXPECT_EQ(gateway.Wait(60000), 0) << gateway.Errors();
  EXPECT_NE(gateway.Errors().find("info: line north: stopped (FreeDriver answered 0)"), std::string::npos)
      << gateway.Errors();
  EXPECT_NE(gateway.Errors().find("info: stopped"), std::string::npos) << gateway.Errors();
  EXPECT_FALSE(std::filesystem::exists(log_)) << "a console run logs to its console only";
  name_.clear();
}

}  // namespace
