#include "PolledLine.h"

#include <optional>
#include <vector>

#include "TagAddress.h"

namespace bench {

namespace {

// The levels of a register address: the numbers after the slot's ':', separated by '.'.
std::optional<std::vector<int>> LevelsOf(const std::string& address) {
  const size_t colon = address.find(':');
  std::vector<int> levels;
  int level = 0;
  bool digits = false;
  for (size_t i = colon == std::string::npos ? RegisterKindOf(address).size() : colon + 1; i <= address.size(); ++i) {
    if (i == address.size() || address[i] == '.') {
      if (!digits) return std::nullopt;
      levels.push_back(level);
      level = 0;
      digits = false;
    } else if (address[i] >= '0' && address[i] <= '9' && level < 100000) {
      level = level * 10 + (address[i] - '0');
      digits = true;
    } else {
      return std::nullopt;
    }
  }
  return levels;
}

}  // namespace

std::string TagKey(const std::string& kind, int level) { return kind + ":" + std::to_string(level); }

std::string TagKey(const std::string& kind, int level, int sublevel) {
  return TagKey(kind, level) + "." + std::to_string(sublevel);
}

const PolledTag* PolledDevice::Find(const std::string& key) const {
  const auto at = tags.find(key);
  return at == tags.end() ? nullptr : &at->second;
}

PolledLine::PolledLine(const Snapshot& snapshot) {
  for (const DeviceState& d : snapshot.devices) devices_[d.slot].link = d.link;
  for (const TagState& t : snapshot.tags) {
    const std::optional<int> slot = SlotOfTag(t.address);
    const auto device = slot ? devices_.find(*slot) : devices_.end();
    if (!t.accepted || device == devices_.end() || IsLinkTag(t.address)) continue;
    const std::optional<std::vector<int>> levels = LevelsOf(t.address);
    if (!levels || levels->empty() || levels->size() > 2) continue;
    const std::string kind = RegisterKindOf(t.address);
    const std::string key = levels->size() == 1 ? TagKey(kind, (*levels)[0]) : TagKey(kind, (*levels)[0], (*levels)[1]);
    device->second.tags.emplace(key, PolledTag{t.address, t.value, t.link});
  }
}

const PolledDevice* PolledLine::Device(int slot) const {
  const auto at = devices_.find(slot);
  return at == devices_.end() ? nullptr : &at->second;
}

}  // namespace bench
