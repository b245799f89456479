/*
 * Parses a configuration against the register names of the loaded driver module, and fails the
 * calling test when the driver does not load or, in ConfigOf, when errors come back.
 */
#include "in_process.h"

#include <gtest/gtest.h>

#include "DriverModule.h"
#include "gateway_fixture.h"

namespace gwtest {

std::vector<std::string> ParseText(const std::string& text, const std::string& file, gateway::GatewayConfig* config) {
  bench::DriverModule driver;
  std::string error;
  const kalvera::Result<void> loaded = driver.Load();
  EXPECT_TRUE(loaded) << loaded.Error();
  std::vector<std::string> registers;
  for (const bench::RegisterRange& r : driver.Registers()) registers.push_back(r.name);
  return gateway::ParseGatewayConfig(text, file, registers, config);
}

gateway::GatewayConfig ConfigOf(const nlohmann::json& doc) {
  gateway::GatewayConfig config;
  // CaseDir() empties the directory, so files written there before this call are lost.
  const std::vector<std::string> errors = ParseText(doc.dump(), CaseDir() + "gateway.json", &config);
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? std::string() : errors.front());
  return config;
}

}  // namespace gwtest
