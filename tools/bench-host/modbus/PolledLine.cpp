/*
 * Turns a flat snapshot into a lookup by slot and then by key. The constructor enters the devices
 * first and then hangs each usable tag on its device, so a tag whose slot has no device entry is
 * dropped.
 */
#include "PolledLine.h"

#include "TagAddress.h"

namespace bench {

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
    const std::optional<TagAddress> address = ParseTagAddress(t.address);
    // The slot is dereferenced below, so a tag without one must be skipped here.
    if (!t.accepted || !address || address->IsLink() || !address->slot) continue;
    const auto device = devices_.find(*address->slot);
    const std::vector<int>& levels = address->levels;
    if (device == devices_.end() || levels.empty() || levels.size() > 2) continue;
    const std::string key =
        levels.size() == 1 ? TagKey(address->name, levels[0]) : TagKey(address->name, levels[0], levels[1]);
    // emplace leaves an existing key alone, so a later tag with the same key changes nothing.
    device->second.tags.emplace(key, PolledTag{t.address, t.value, t.link});
  }
}

const PolledDevice* PolledLine::Device(int slot) const {
  const auto at = devices_.find(slot);
  return at == devices_.end() ? nullptr : &at->second;
}

}  // namespace bench
