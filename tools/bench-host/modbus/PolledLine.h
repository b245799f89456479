// What one snapshot of a line says of its devices, looked up the way the register map reads
// it: by device slot, then by register kind and levels ("PV:0", "PARM:25", "ALARM:0.3").
#pragma once
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "Snapshot.h"

namespace bench {

struct PolledTag {
  std::string address;  // as the channel polls it, the name a write goes to
  nlohmann::json value;
  bool link = false;
};

struct PolledDevice {
  bool link = false;
  std::map<std::string, PolledTag> tags;  // the first accepted tag of each key

  const PolledTag* Find(const std::string& key) const;
};

class PolledLine {
 public:
  PolledLine() = default;
  explicit PolledLine(const Snapshot& snapshot);

  // The device in `slot`; null when the line polls none there.
  const PolledDevice* Device(int slot) const;

 private:
  std::map<int, PolledDevice> devices_;
};

// The key of a register tag's kind and levels: "PV:0", "ALARM:0.3".
std::string TagKey(const std::string& kind, int level);
std::string TagKey(const std::string& kind, int level, int sublevel);

}  // namespace bench
