// The gateway's log file where no journal keeps its lines (the Windows service): each line with
// its time, the file moved aside at its size with a number of older files kept, and the log's
// sink taking the lines that would go to standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "Log.h"
#include "LogFile.h"

namespace {

namespace fs = std::filesystem;
using gateway::RotatingLogFile;

// A directory of the running case, empty, in a name no other run of the tests shares (under Wine
// every build's tests share one temporary directory).
std::string Dir() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path dir =
      fs::path(testing::TempDir()) / ("gwlog_" + std::string(test->name()) + "_" + std::to_string(stamp));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string() + "/";
}

std::vector<std::string> LinesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The numbers of the "info: line N" lines of a file, in order.
std::vector<int> Numbers(const std::string& path) {
  std::vector<int> numbers;
  const std::regex line("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z info: line ([0-9]+)$");
  for (const std::string& l : LinesOf(path)) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(l, m, line)) << l;
    if (!m.empty()) numbers.push_back(std::stoi(m[1]));
  }
  return numbers;
}

TEST(GatewayLogFile, MovesTheFileAsideAtItsSizeKeepingTheNewestLinesInOrder) {
  const std::string path = Dir() + "kalvera-gateway.log";
  {
    RotatingLogFile file(path, 300, 2);
    const kalvera::Result<void> opened = file.Open();
    ASSERT_TRUE(opened) << opened.Error();
    for (int n = 1; n <= 40; ++n) ASSERT_TRUE(file.Write("info", "info: line " + std::to_string(n)));
  }
  // Each file at most its size; the oldest beyond the two kept are gone, and the lines left run
  // without a gap up to the last one written.
  std::vector<int> all;
  for (const std::string& name : {path + ".2", path + ".1", path}) {
    ASSERT_TRUE(fs::exists(name)) << name;
    EXPECT_LE(fs::file_size(name), 300u) << name;
    const std::vector<int> numbers = Numbers(name);
    EXPECT_FALSE(numbers.empty()) << name;
    all.insert(all.end(), numbers.begin(), numbers.end());
  }
  EXPECT_FALSE(fs::exists(path + ".3"));
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), 40);
  for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i], all[i - 1] + 1) << "after line " << all[i - 1];
}

TEST(GatewayLogFile, AppendsToTheFileFromBeforeAndCountsItsSize) {
  const std::string path = Dir() + "kalvera-gateway.log";
  const std::string before(250, 'x');
  std::ofstream(path, std::ios::binary) << before << "\n";
  RotatingLogFile file(path, 300, 1);
  ASSERT_TRUE(file.Open());
  // The first line fits beside the old text; the second would take the file past its size.
  ASSERT_TRUE(file.Write("info", "info: line 1"));
  EXPECT_EQ(Text(path).substr(0, before.size() + 1), before + "\n");
  ASSERT_TRUE(file.Write("info", "info: line 2"));
  EXPECT_EQ(Text(path + ".1").substr(0, before.size() + 1), before + "\n");
  EXPECT_EQ(Numbers(path), std::vector<int>{2});
}

TEST(GatewayLogFile, ALineLongerThanTheSizeIsWrittenWholeAndNoneKeptStartsOver) {
  const std::string path = Dir() + "kalvera-gateway.log";
  RotatingLogFile file(path, 40, 0);
  ASSERT_TRUE(file.Open());
  const std::string long_text = "info: " + std::string(100, 'y');
  ASSERT_TRUE(file.Write("info", long_text));
  ASSERT_EQ(LinesOf(path).size(), 1u);
  EXPECT_NE(LinesOf(path)[0].find(long_text), std::string::npos);
  ASSERT_TRUE(file.Write("info", "info: line 7"));
  EXPECT_EQ(Numbers(path), std::vector<int>{7});
  EXPECT_FALSE(fs::exists(path + ".1"));
}

TEST(GatewayLogFile, ADirectoryThatCannotHoldTheFileIsRefusedWithItsName) {
  const std::string path = Dir() + "missing/kalvera-gateway.log";
  RotatingLogFile file(path, 300, 1);
  const kalvera::Result<void> opened = file.Open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.Error().rfind(path + ": ", 0), 0u) << opened.Error();
  EXPECT_FALSE(file.Write("info", "info: lost"));
}

TEST(GatewayLogFile, LiesBesideTheConfiguration) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\Program Data\\gw\\gateway.json", "C:\\Program Data\\gw\\kalvera-gateway.log"},
      {"/etc/kalvera/gateway.json", "/etc/kalvera/kalvera-gateway.log"},
      {"gateway.json", "kalvera-gateway.log"},
  };
  for (const auto& [config, log] : cases) EXPECT_EQ(gateway::LogFileBeside(config), log) << config;
}

// The sink takes each line whole with its level; one it refuses marks the log failed.
class Collect : public gateway::LogSink {
 public:
  bool Write(const char* level, const std::string& line) override {
    lines.push_back(std::string(level) + "|" + line);
    return !refuse;
  }
  std::vector<std::string> lines;
  bool refuse = false;
};

TEST(GatewayLogFile, TheLogGivesItsLinesToItsSink) {
  Collect sink;
  gateway::Log log(&sink);
  log.Info("ready: 1 of 1 lines up");
  log.Warning("reload refused:\nsee above");
  EXPECT_FALSE(log.Failed());
  sink.refuse = true;
  log.Error("cannot write");
  EXPECT_TRUE(log.Failed());
  EXPECT_EQ(sink.lines,
            (std::vector<std::string>{"info|info: ready: 1 of 1 lines up", "warning|warning: reload refused: see above",
                                      "error|error: cannot write"}));
}

}  // namespace
