// What the in-process tests of the gateway share: a configuration parsed as the program parses
// it (with the driver's own register list), and waiting for a line to reach a state.
#pragma once
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "GatewayConfig.h"

namespace gwtest {

// The document as the file `CaseDir()/gateway.json`; a failed parse fails the test.
gateway::GatewayConfig ConfigOf(const nlohmann::json& doc);
// The same for a text.
std::vector<std::string> ParseText(const std::string& text, const std::string& file, gateway::GatewayConfig* config);

// Waits until `done` holds, at most `limit_s`.
template <class Done>
bool WaitUntil(Done done, int limit_s = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace gwtest
