// What the gateway's tests share: simulated lines on loopback TCP ports (the in-process
// simulator, which the gateway reaches as it reaches a serial-to-Ethernet converter), line
// objects as a configuration file writes them, and a scratch directory per case.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Simulator.h"

namespace gwtest {

struct SimulatedLine {
  // Controllers at `addresses` on a free loopback port.
  explicit SimulatedLine(std::vector<uint8_t> addresses);
  std::unique_ptr<sim::Simulator> simulator;
  std::string transport;  // "tcp:127.0.0.1:PORT"
};

// A line object: devices in slots 1, 2, ... at `addresses`, the tags, short time-outs so that
// silence is seen soon, and `more` keys over it.
nlohmann::json LineObject(const std::string& name, const std::string& transport, const std::vector<int>& addresses,
                          const std::vector<std::string>& tags, const nlohmann::json& more = nlohmann::json::object());

// A directory of the running case, empty at first; ends with '/'.
std::string CaseDir();
void WriteFile(const std::string& path, const std::string& text);

}  // namespace gwtest
