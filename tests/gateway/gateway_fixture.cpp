/*
 * Builds what a case runs against: simulated instruments on a loopback port chosen by the system,
 * the JSON line object that points to such a port, and a directory to hold the case's files.
 */
#include "gateway_fixture.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace gwtest {

SimulatedLine::SimulatedLine(std::vector<uint8_t> addresses) {
  sim::SimConfig config;
  config.addresses = std::move(addresses);
  simulator = std::make_unique<sim::Simulator>(config);
  const kalvera::Result<void> listening = simulator->StartTcp(0);
  // An ASSERT cannot be used in a constructor, so construction goes on after a failed start.
  EXPECT_TRUE(listening) << listening.Error();
  transport = "tcp:127.0.0.1:" + std::to_string(simulator->TcpPort());
}

nlohmann::json LineObject(const std::string& name, const std::string& transport, const std::vector<int>& addresses,
                          const std::vector<std::string>& tags, const nlohmann::json& more) {
  nlohmann::json devices = nlohmann::json::array();
  for (size_t i = 0; i < addresses.size(); ++i) devices.push_back({{"slot", i + 1}, {"address", addresses[i]}});
  nlohmann::json line = {{"name", name},   {"transport", transport}, {"devices", devices}, {"tags", tags},
                         {"timeout", 100}, {"readRetry", 0},         {"lostAfter", 1},     {"scanMs", 50}};
  // Keys in `more` win: {"lostAfter", 1000} replaces the 1 above.
  for (auto it = more.begin(); it != more.end(); ++it) line[it.key()] = it.value();
  return line;
}

std::string CaseDir() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("gateway_") + test->test_suite_name() + "_" + test->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / name;
  // The name is the same in each run, so leftovers go first; a second call in one case empties the
  // directory again.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

void WriteFile(const std::string& path, const std::string& text) {
  // Binary mode keeps the line ends as given, on Windows too.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  ASSERT_TRUE(file.good()) << path;
}

}  // namespace gwtest
