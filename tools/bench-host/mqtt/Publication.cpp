#include "Publication.h"

#include "ChannelState.h"
#include "JsonText.h"
#include "Topics.h"
#include "WallClock.h"

namespace bench {

std::string IsoTime(int64_t unix_ms) { return IsoTime(WallTime(std::chrono::milliseconds(unix_ms))); }

std::vector<MqttMessage> Publication::TagChanges(const Snapshot& snapshot, int64_t now_ms) {
  std::vector<MqttMessage> out;
  for (const TagState& t : snapshot.tags) {
    if (!t.accepted || !FitsTopicLevel(t.address)) continue;
    nlohmann::json seen = {{"value", t.value}, {"kind", t.kind}, {"link", t.link}};
    auto last = last_.find(t.address);
    if (last != last_.end() && last->second == seen) continue;
    const std::string topic = TagTopic(prefix_, t.address);
    nlohmann::json full = seen;
    full["time"] = t.age_ms ? nlohmann::json(IsoTime(now_ms - *t.age_ms)) : nlohmann::json();
    out.push_back({topic, JsonText(t.value)});
    out.push_back({topic + "/link", t.link ? "true" : "false"});
    out.push_back({topic + "/json", JsonText(full)});
    last_[t.address] = std::move(seen);
  }
  return out;
}

std::vector<MqttMessage> Publication::LinkChanges(const Snapshot& snapshot) {
  std::vector<MqttMessage> out;
  auto add = [&](const std::string& topic, bool link) {
    const auto last = links_.find(topic);
    if (last != links_.end() && last->second == link) return;
    out.push_back({topic, link ? "true" : "false"});
    links_[topic] = link;
  };
  for (const DeviceState& d : snapshot.devices) add(DeviceLinkTopic(prefix_, d.slot), d.link);
  add(ChannelLinkTopic(prefix_), snapshot.comm_link);
  return out;
}

std::vector<MqttMessage> Publication::Counters(const Snapshot& snapshot, int64_t now_ms) const {
  std::vector<MqttMessage> out;
  const std::string time = IsoTime(now_ms);
  for (const DeviceState& d : snapshot.devices) {
    nlohmann::json body = DeviceCounters(d);
    body["slot"] = d.slot;
    body["address"] = d.address;
    body["link"] = d.link;
    body["time"] = time;
    out.push_back({CountersTopic(prefix_, d.slot), JsonText(body)});
  }
  const nlohmann::json channel = {{"transport", transport_},
                                  {"commLink", snapshot.comm_link},
                                  {"scans", snapshot.scans},
                                  {"running", snapshot.running},
                                  {"time", time}};
  out.push_back({ChannelStateTopic(prefix_), JsonText(channel)});
  return out;
}

}  // namespace bench
