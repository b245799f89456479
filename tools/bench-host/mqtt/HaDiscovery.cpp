#include "HaDiscovery.h"

#include <cctype>

#include "TagAddress.h"
#include "Topics.h"

namespace bench {

namespace {

// Discovery ids allow letters, digits, '_' and '-' only.
std::string IdOf(const std::string& text) {
  std::string id;
  for (unsigned char c : text) id += std::isalnum(c) || c == '-' ? static_cast<char>(std::tolower(c)) : '_';
  return id;
}

bool IsLinkTag(const TagState& t) { return bench::IsLinkTag(t.address); }

}  // namespace

std::vector<MqttMessage> DiscoveryMessages(const Snapshot& snapshot, const MqttSettings& s) {
  std::vector<MqttMessage> out;
  const std::string node = "kalvera_" + IdOf(s.channel_name);
  for (const TagState& t : snapshot.tags) {
    if (!t.accepted || !FitsTopicLevel(t.address)) continue;
    const auto slot = SlotOfTag(t.address);
    const std::string device_id = node + "_" + (slot ? std::to_string(*slot) : std::string("channel"));
    const std::string topic = TagTopic(s.prefix, t.address);
    const bool binary = IsLinkTag(t) || t.kind == "bool";
    const bool number = !binary && s.allow_writes && IsParameterTag(t.address);
    nlohmann::json config = {{"name", t.address},
                             {"unique_id", node + "_" + IdOf(t.address)},
                             {"state_topic", binary && IsLinkTag(t) ? topic + "/link" : topic},
                             {"availability_topic", AvailabilityTopic(s.prefix)},
                             {"device",
                              {{"identifiers", {device_id}},
                               {"name", slot ? "kalvera " + s.channel_name + " device " + std::to_string(*slot)
                                             : "kalvera " + s.channel_name},
                               {"model", "panel process controller"},
                               {"via_device", node + "_channel"}}}};
    if (!slot) config["device"].erase("via_device");
    if (binary) {
      config["payload_on"] = "true";
      config["payload_off"] = "false";
    }
    if (number) {
      config["command_topic"] = topic + "/set";
      config["min"] = -32768;
      config["max"] = 65535;
      config["mode"] = "box";
      config["qos"] = 1;
    }
    const char* component = binary ? "binary_sensor" : number ? "number" : "sensor";
    out.push_back({std::string(kDiscoveryPrefix) + "/" + component + "/" + node + "/" + IdOf(t.address) + "/config",
                   config.dump(), true, 1});
  }
  return out;
}

}  // namespace bench
