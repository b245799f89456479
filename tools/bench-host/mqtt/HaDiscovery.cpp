#include "HaDiscovery.h"

#include <map>
#include <optional>

#include "JsonText.h"
#include "TagAddress.h"
#include "Topics.h"

namespace bench {

namespace {

constexpr const char* kManufacturer = "KALVERA project";

// Units of the registers that have one: the output value is a percentage.
const std::map<std::string, std::string> kUnits = {{"MV", "%"}};
// How a front end keeps statistics of a register's values: the measured and output values are
// readings of the moment, the accumulated flow a total that only grows until it is reset.
const std::map<std::string, std::string> kStateClasses = {
    {"PV", "measurement"}, {"SVR", "measurement"}, {"MV", "measurement"}, {"Q_SUM", "total_increasing"}};

bool IsIdByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The device a tag belongs to: its slot's controller, or the channel for a tag that names none.
nlohmann::json DeviceOf(const MqttSettings& s, std::optional<int> slot) {
  const std::string channel_id = DiscoveryId(s.prefix + "/channel");
  nlohmann::json device = {{"manufacturer", kManufacturer}};
  if (slot) {
    device["identifiers"] = {DiscoveryId(s.prefix + "/" + std::to_string(*slot))};
    device["name"] = s.prefix + " device " + std::to_string(*slot);
    device["model"] = "panel process controller";
    device["via_device"] = channel_id;
  } else {
    device["identifiers"] = {channel_id};
    device["name"] = s.prefix + " channel";
    device["model"] = "line of panel process controllers";
  }
  if (!s.driver_version.empty()) device["sw_version"] = s.driver_version;
  return device;
}

nlohmann::json GatewayAvailability(const MqttSettings& s) { return {{"topic", AvailabilityTopic(s.prefix)}}; }

// The gateway online and the device answering, both: a silent device's last value is not shown
// as if it were current.
nlohmann::json ValueAvailability(const MqttSettings& s, const std::string& address) {
  return nlohmann::json::array({GatewayAvailability(s),
                                {{"topic", LinkTopicOfTag(s.prefix, address)},
                                 {"payload_available", "true"},
                                 {"payload_not_available", "false"}}});
}

const RegisterRange* ParameterRange(const MqttSettings& s) {
  for (const RegisterRange& r : s.registers) {
    if (r.name == "PARM") return &r;
  }
  return nullptr;
}

// The entry's topic; `path` is the entity's topic below the prefix ("1/PV1:0").
std::string ConfigTopic(const char* component, const MqttSettings& s, const std::string& path) {
  return std::string(kDiscoveryPrefix) + "/" + component + "/" + DiscoveryId(s.prefix) + "/" + DiscoveryId(path) +
         "/config";
}

nlohmann::json TagConfig(const TagState& t, const MqttSettings& s, const char** component) {
  const std::string topic = TagTopic(s.prefix, t.address);
  const bool link = IsLinkTag(t.address);
  const auto found = s.looks.find(t.address);
  const TagLook* look = found == s.looks.end() ? nullptr : &found->second;
  nlohmann::json config = {{"name", look ? look->name : t.address},
                           {"unique_id", DiscoveryId(topic)},
                           {"state_topic", link ? topic + "/link" : topic},
                           {"device", DeviceOf(s, SlotOfTag(t.address))}};
  if (link) {
    // A link state is what tells that a device is silent: it stays available while the gateway is.
    config["availability"] = nlohmann::json::array({GatewayAvailability(s)});
    config["device_class"] = "connectivity";
    config["entity_category"] = "diagnostic";
  } else {
    config["availability"] = ValueAvailability(s, t.address);
    config["availability_mode"] = "all";
  }
  const std::string kind = RegisterKindOf(t.address);
  const RegisterRange* range = ParameterRange(s);
  if (link || t.kind == "bool") {
    *component = "binary_sensor";
    config["payload_on"] = "true";
    config["payload_off"] = "false";
  } else if (IsParameterTag(t.address) && s.allow_writes && range) {
    *component = "number";
    config["command_topic"] = topic + "/set";
    config["min"] = range->min;
    config["max"] = range->max;
    config["step"] = 1;
    config["mode"] = "box";
    config["qos"] = 1;
    config["entity_category"] = "config";
    if (look && look->rescaled) {
      // Its writes take raw values: the entity shows the raw value too.
      config["state_topic"] = topic + "/json";
      config["value_template"] = "{{ value_json.value }}";
    } else if (look && !look->unit.empty()) {
      config["unit_of_measurement"] = look->unit;
    }
  } else {
    *component = "sensor";
    // A rescaled value is no longer in its register's unit: only its own unit goes with it.
    const auto unit = kUnits.find(kind);
    if (look && !look->unit.empty()) config["unit_of_measurement"] = look->unit;
    else if (unit != kUnits.end() && !(look && look->rescaled)) config["unit_of_measurement"] = unit->second;
    if (const auto c = kStateClasses.find(kind); c != kStateClasses.end()) config["state_class"] = c->second;
  }
  return config;
}

}  // namespace

std::string DiscoveryId(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char c : text) {
    if (IsIdByte(c)) {
      id += static_cast<char>(c);
    } else {
      id += '_';
      id += kHex[c >> 4];
      id += kHex[c & 15];
    }
  }
  return id;
}

std::vector<MqttMessage> DiscoveryMessages(const Snapshot& snapshot, const MqttSettings& s) {
  std::vector<MqttMessage> out;
  const size_t below_prefix = s.prefix.size() + 1;
  for (const TagState& t : snapshot.tags) {
    if (!t.accepted || !FitsTopicLevel(t.address)) continue;
    const std::string path = TagTopic(s.prefix, t.address).substr(below_prefix);
    const char* component = nullptr;
    const nlohmann::json config = TagConfig(t, s, &component);
    out.push_back({ConfigTopic(component, s, path), JsonText(config), true, 1});
    if (IsParameterTag(t.address)) {
      const char* other = std::string(component) == "number" ? "sensor" : "number";
      out.push_back({ConfigTopic(other, s, path), "", true, 1});
    }
  }
  for (const DeviceState& d : snapshot.devices) {
    const std::string topic = CountersTopic(s.prefix, d.slot);
    for (const Counter& c : Counters(d)) {
      const std::string path = topic.substr(below_prefix) + "/" + c.name;
      const nlohmann::json config = {{"name", c.name},
                                     {"unique_id", DiscoveryId(topic + "/" + c.name)},
                                     {"state_topic", topic},
                                     {"value_template", std::string("{{ value_json.") + c.name + " }}"},
                                     {"device", DeviceOf(s, d.slot)},
                                     {"availability", nlohmann::json::array({GatewayAvailability(s)})},
                                     {"entity_category", "diagnostic"},
                                     {"state_class", "total_increasing"}};
      out.push_back({ConfigTopic("sensor", s, path), JsonText(config), true, 1});
    }
  }
  return out;
}

}  // namespace bench
