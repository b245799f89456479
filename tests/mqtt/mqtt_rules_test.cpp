// The gateway's rules without a broker: the broker URL, the topics, what is published when.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "HaDiscovery.h"
#include "MqttGateway.h"
#include "MqttSettings.h"
#include "Publication.h"
#include "Topics.h"

namespace bench {
namespace {

TEST(BrokerUrl, HostPortAndTlsOrARefusal) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
    bool tls;
  };
  const Case cases[] = {
      {"mqtt://127.0.0.1", true, "127.0.0.1", 1883, false},
      {"mqtt://broker:1884", true, "broker", 1884, false},
      {"mqtts://broker", true, "broker", 8883, true},
      {"mqtts://broker:443/", true, "broker", 443, true},
      {"mqtt://[::1]:1883", true, "::1", 1883, false},
      {"mqtt://[::1]", true, "::1", 1883, false},
      {"http://broker", false, "", 0, false},
      {"mqtt://", false, "", 0, false},
      {"mqtt://broker:", false, "", 0, false},
      {"mqtt://broker:0", false, "", 0, false},
      {"mqtt://broker:65536", false, "", 0, false},
      {"mqtt://broker:x", false, "", 0, false},
      {"mqtt://[::1]:", false, "", 0, false},
      {"broker:1883", false, "", 0, false},
  };
  for (const Case& c : cases) {
    const kalvera::Result<BrokerUrl> url = ParseBrokerUrl(c.text);
    EXPECT_EQ(url.Ok(), c.ok) << c.text << ": " << (url ? std::string() : url.Error());
    if (!c.ok || !url) continue;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->tls, c.tls) << c.text;
  }
}

TEST(BrokerUrl, ALoginInTheUrlIsRefusedWithoutRepeatingIt) {
  const kalvera::Result<BrokerUrl> url = ParseBrokerUrl("mqtt://user:hunter2@broker");
  ASSERT_FALSE(url);
  EXPECT_EQ(url.Error().find("hunter2"), std::string::npos) << url.Error();
  EXPECT_NE(url.Error().find("--mqtt-password-file"), std::string::npos) << url.Error();
}

TEST(TopicPrefix, LevelsWithoutWildcards) {
  for (const char* good : {"kalvera/ttyUSB0", "plant/line 2/kalvera", "k"}) EXPECT_TRUE(CheckTopicPrefix(good)) << good;
  for (const char* bad : {"", "/kalvera", "kalvera/", "a//b", "kalvera/+", "kalvera/#", "a\nb"}) {
    EXPECT_FALSE(CheckTopicPrefix(bad)) << bad;
  }
}

TEST(Topics, TagsStandUnderTheirSlotOrTheChannel) {
  EXPECT_EQ(TagTopic("k/sim", "PARM1:25"), "k/sim/1/PARM1:25");
  EXPECT_EQ(TagTopic("k/sim", "DEVICELINK12:"), "k/sim/12/DEVICELINK12:");
  EXPECT_EQ(TagTopic("k/sim", "COMMLINK"), "k/sim/channel/COMMLINK");
  EXPECT_EQ(TagTopic("k/sim", "PV0"), "k/sim/channel/PV0");
  EXPECT_EQ(SetSubscription("k/sim"), "k/sim/+/+/set");
}

TEST(Topics, SetTopicNamesTheTagUnderItsOwnSlot) {
  struct Case {
    const char* topic;
    const char* tag;  // null: refused
  };
  const Case cases[] = {
      {"k/sim/1/PARM1:0/set", "PARM1:0"},      {"k/sim/channel/PV0/set", "PV0"},
      {"k/sim/2/PARM1:0/set", nullptr},        {"k/sim/channel/PARM1:0/set", nullptr},
      {"k/sim/1/PARM1:0/extra/set", nullptr},  {"k/other/1/PARM1:0/set", nullptr},
      {"k/sim/1/PARM1:0/set/result", nullptr}, {"k/sim//set", nullptr},
  };
  for (const Case& c : cases) {
    const kalvera::Result<std::string> tag = TagOfSetTopic("k/sim", c.topic);
    EXPECT_EQ(tag.Ok(), c.tag != nullptr) << c.topic;
    if (c.tag && tag) {
      EXPECT_EQ(*tag, c.tag);
    } else if (!c.tag && !tag) {
      EXPECT_FALSE(tag.Error().empty()) << c.topic;
    }
  }
}

TEST(Topics, TagsThatWouldBreakATopicAreNotPublished) {
  for (const char* bad : {"PV+1", "PV#", "PV/1", "", "PV\x01"}) EXPECT_FALSE(FitsTopicLevel(bad)) << bad;
  EXPECT_TRUE(FitsTopicLevel("ALARM2:0.3"));
}

TEST(IsoTime, UtcWithMilliseconds) {
  EXPECT_EQ(IsoTime(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(IsoTime(1797925501123), "2026-12-22T07:45:01.123Z");
}

Snapshot TwoTags() {
  Snapshot s;
  s.tags.push_back({"PV1:0", true, 295, "int", true, 40});
  s.tags.push_back({"COMMLINK", true, true, "bool", true, std::nullopt});
  s.tags.push_back({"BAD9:0", false, nullptr, "empty", false, std::nullopt});
  DeviceState d;
  d.slot = 1;
  d.address = 5;
  d.link = true;
  d.requests = 10;
  d.good = 9;
  d.timeouts = 1;
  d.late = 2;
  s.devices.push_back(d);
  return s;
}

const MqttMessage* Find(const std::vector<MqttMessage>& messages, const std::string& topic) {
  for (const MqttMessage& m : messages) {
    if (m.topic == topic) return &m;
  }
  return nullptr;
}

TEST(Publication, EveryAcceptedTagFirstThenOnlyChanges) {
  Publication p("k/sim", "tcp:127.0.0.1:4001");
  Snapshot s = TwoTags();
  const auto first = p.TagChanges(s, 1797925501123);
  ASSERT_EQ(first.size(), 6u) << "value, link and JSON of the two accepted tags; the rejected one is left out";
  const MqttMessage* value = Find(first, "k/sim/1/PV1:0");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->payload, "295");
  EXPECT_TRUE(value->retain);
  EXPECT_EQ(Find(first, "k/sim/1/PV1:0/link")->payload, "true");
  const auto json = nlohmann::json::parse(Find(first, "k/sim/1/PV1:0/json")->payload);
  EXPECT_EQ(json["value"], 295);
  EXPECT_EQ(json["time"], "2026-12-22T07:45:01.083Z") << "the time the value was read: now less its age";
  EXPECT_TRUE(nlohmann::json::parse(Find(first, "k/sim/channel/COMMLINK/json")->payload)["time"].is_null());

  s.tags[0].age_ms = 900;
  EXPECT_TRUE(p.TagChanges(s, 1797925502000).empty()) << "only the age moved";

  // Each topic when its own content changes: the link alone, the value alone; the JSON, which
  // holds both, with either.
  s.tags[0].link = false;
  auto changed = p.TagChanges(s, 1797925503000);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(Find(changed, "k/sim/1/PV1:0/link")->payload, "false");
  EXPECT_NE(Find(changed, "k/sim/1/PV1:0/json"), nullptr);
  s.tags[0].value = 296;
  changed = p.TagChanges(s, 1797925504000);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(Find(changed, "k/sim/1/PV1:0")->payload, "296");
  EXPECT_EQ(Find(changed, "k/sim/1/PV1:0/link"), nullptr) << "the link did not change";
  s.tags[0].kind = "real";
  changed = p.TagChanges(s, 1797925504500);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(changed[0].payload)["kind"], "real");

  p.Forget();
  EXPECT_EQ(p.TagChanges(s, 1797925505000).size(), 6u) << "a new connection, or the heartbeat, gets everything again";
}

TEST(Publication, AValueWithinItsDeadbandIsHeldBackAndItsTopicsKeepTheOnePublished) {
  Publication p("k/sim", "tcp:127.0.0.1:4001");
  p.SetDeadbands({{"PV1:0", 2.0}});
  Snapshot s = TwoTags();  // PV1:0 is 295
  ASSERT_EQ(p.TagChanges(s, 1797925501123).size(), 6u);
  // Each step: the value read, and what its value topic gets (nothing: held back). The band is
  // measured from the value published last, so creeping by 1 a round is caught at the third.
  const struct {
    nlohmann::json read;
    const char* published;
  } steps[] = {{296, nullptr},   {297, nullptr},    {298, "298"}, {296.5, nullptr},
               {295.9, "295.9"}, {nullptr, "null"}, {300, "300"}};
  for (const auto& step : steps) {
    s.tags[0].value = step.read;
    const auto out = p.TagChanges(s, 1797925502000);
    const MqttMessage* value = Find(out, "k/sim/1/PV1:0");
    if (!step.published) {
      EXPECT_TRUE(out.empty()) << step.read;
      continue;
    }
    ASSERT_NE(value, nullptr) << step.read;
    EXPECT_EQ(value->payload, step.published);
    EXPECT_EQ(nlohmann::json::parse(Find(out, "k/sim/1/PV1:0/json")->payload)["value"], step.read);
  }
  // A link change within the band carries the value published last, so that the topics agree.
  s.tags[0].value = 301;
  s.tags[0].link = false;
  const auto linked = p.TagChanges(s, 1797925503000);
  EXPECT_EQ(Find(linked, "k/sim/1/PV1:0"), nullptr);
  EXPECT_EQ(nlohmann::json::parse(Find(linked, "k/sim/1/PV1:0/json")->payload)["value"], 300);
  p.Forget();
  EXPECT_EQ(Find(p.TagChanges(s, 1797925504000), "k/sim/1/PV1:0")->payload, "301")
      << "the heartbeat sends the value read";
}

// Tenths of the raw value in whole units, as a program presents a tag: 296 is shown "30".
TagLook Tenths(const std::string& name, const std::string& unit) {
  return {name, unit, true, [](double raw) { return ShownNumber{raw / 10, std::to_string(std::lround(raw / 10))}; }};
}

TEST(Publication, APresentedTagPublishesItsShownValueWithTheRawOneInItsJson) {
  Publication p("k/sim", "tcp:127.0.0.1:4001");
  p.SetLooks({{"PV1:0", Tenths("oven", "°C")}, {"COMMLINK", Tenths("line", "")}});
  Snapshot s = TwoTags();
  s.tags[0].value = 296;
  auto out = p.TagChanges(s, 1797925501123);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(Find(out, "k/sim/1/PV1:0")->payload, "30");
  EXPECT_EQ(nlohmann::json::parse(Find(out, "k/sim/1/PV1:0/json")->payload),
            nlohmann::json({{"value", 296},
                            {"shown", 29.6},
                            {"unit", "°C"},
                            {"name", "oven"},
                            {"kind", "int"},
                            {"link", true},
                            {"time", "2026-12-22T07:45:01.083Z"}}));
  EXPECT_EQ(Find(out, "k/sim/channel/COMMLINK")->payload, "true") << "a Boolean is published as read";
  const auto link = nlohmann::json::parse(Find(out, "k/sim/channel/COMMLINK/json")->payload);
  EXPECT_EQ(link["shown"], true);
  EXPECT_EQ(link["name"], "line");

  // Each step: the raw value read, what the value topic gets (nothing: its text is the same)
  // and whether the JSON, which holds the raw value, goes.
  const struct {
    nlohmann::json read;
    const char* published;
    bool json;
  } steps[] = {{297, nullptr, true}, {297, nullptr, false}, {312, "31", true}, {nullptr, "null", true}, {5, "1", true}};
  for (const auto& step : steps) {
    s.tags[0].value = step.read;
    out = p.TagChanges(s, 1797925502000);
    const MqttMessage* value = Find(out, "k/sim/1/PV1:0");
    EXPECT_EQ(value ? value->payload : "(none)", step.published ? step.published : "(none)") << step.read;
    const MqttMessage* json = Find(out, "k/sim/1/PV1:0/json");
    ASSERT_EQ(json != nullptr, step.json) << step.read;
    if (json) {
      EXPECT_EQ(nlohmann::json::parse(json->payload)["value"], step.read);
    }
  }

  // The same names and units change nothing; another unit publishes the tags again, and a tag no
  // longer presented goes back to its raw value.
  p.SetLooks({{"PV1:0", Tenths("oven", "°C")}, {"COMMLINK", Tenths("line", "")}});
  EXPECT_TRUE(p.TagChanges(s, 1797925503000).empty());
  p.SetLooks({{"PV1:0", Tenths("oven", "K")}});
  out = p.TagChanges(s, 1797925504000);
  EXPECT_EQ(out.size(), 6u);
  EXPECT_EQ(nlohmann::json::parse(Find(out, "k/sim/1/PV1:0/json")->payload)["unit"], "K");
  EXPECT_FALSE(nlohmann::json::parse(Find(out, "k/sim/channel/COMMLINK/json")->payload).contains("shown"));
  p.SetLooks({});
  s.tags[0].value = 296;
  out = p.TagChanges(s, 1797925505000);
  EXPECT_EQ(Find(out, "k/sim/1/PV1:0")->payload, "296");
  EXPECT_FALSE(nlohmann::json::parse(Find(out, "k/sim/1/PV1:0/json")->payload).contains("unit"));
}

TEST(Publication, ATagOrDeviceNoLongerPolledIsRemovedFromTheBroker) {
  Publication p("k/sim", "tcp:127.0.0.1:4001");
  Snapshot s = TwoTags();
  p.TagChanges(s, 0);
  p.LinkChanges(s);
  // The line restarted with other tags and another device.
  s.tags.erase(s.tags.begin());
  s.tags.push_back({"PV2:0", true, 7, "int", true, 10});
  s.devices[0].slot = 2;
  std::vector<std::string> emptied;
  for (const auto& messages : {p.TagChanges(s, 1000), p.LinkChanges(s)}) {
    for (const MqttMessage& m : messages) {
      if (m.payload.empty()) {
        EXPECT_TRUE(m.retain) << m.topic << ": an empty retained message removes what the broker kept";
        emptied.push_back(m.topic);
      }
    }
  }
  std::sort(emptied.begin(), emptied.end());
  EXPECT_EQ(emptied, (std::vector<std::string>{"k/sim/1/PV1:0", "k/sim/1/PV1:0/json", "k/sim/1/PV1:0/link",
                                               "k/sim/1/counters", "k/sim/1/link"}));
  EXPECT_TRUE(p.TagChanges(s, 2000).empty()) << "once";
}

TEST(Publication, CountersPerDeviceAndTheChannelState) {
  Publication p("k/sim", "tcp:127.0.0.1:4001");
  const auto messages = p.Counters(TwoTags(), 0);
  const auto device = nlohmann::json::parse(Find(messages, "k/sim/1/counters")->payload);
  EXPECT_EQ(device["address"], 5);
  EXPECT_EQ(device["requests"], 10);
  EXPECT_EQ(device["good"], 9);
  EXPECT_EQ(device["timeouts"], 1);
  EXPECT_EQ(device["late"], 2);
  const auto channel = nlohmann::json::parse(Find(messages, "k/sim/channel/state")->payload);
  EXPECT_EQ(channel["transport"], "tcp:127.0.0.1:4001");
}

TEST(Publication, DeviceAndChannelLinksFirstThenOnlyChanges) {
  Publication p("k/sim", "tcp:127.0.0.1:4001");
  Snapshot s = TwoTags();
  s.comm_link = true;
  const auto first = p.LinkChanges(s);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(Find(first, "k/sim/1/link")->payload, "true");
  EXPECT_EQ(Find(first, "k/sim/channel/link")->payload, "true");
  EXPECT_TRUE(Find(first, "k/sim/1/link")->retain);
  EXPECT_TRUE(p.LinkChanges(s).empty());
  s.devices[0].link = false;
  const auto lost = p.LinkChanges(s);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(Find(lost, "k/sim/1/link")->payload, "false");
  p.Forget();
  EXPECT_EQ(p.LinkChanges(s).size(), 2u);
}

TEST(HaDiscovery, IdsKeepLettersDigitsAndDashAndSpellOutEveryOtherByte) {
  const std::pair<const char*, const char*> cases[] = {
      {"kalvera/sim", "kalvera_2fsim"},
      {"kalvera_sim", "kalvera_5fsim"},
      {"PARM1:0", "PARM1_3a0"},
      {"plant-2", "plant-2"},
      {"a b", "a_20b"},
      {"\xc3\xa9", "_c3_a9"},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(DiscoveryId(text), id) << text;
  EXPECT_NE(DiscoveryId("kalvera/sim"), DiscoveryId("kalvera_sim")) << "two prefixes, two ids";
  EXPECT_NE(DiscoveryId("Kalvera/sim"), DiscoveryId("kalvera/sim"));
}

// Tags of every kind on two devices, and the channel's own.
Snapshot EveryKind() {
  Snapshot s;
  for (const char* address : {"PV1:0", "SVR1:0", "MV1:0", "Q_SUM1:0", "ALARM1:0", "PARM1:0", "PV2:0", "PARM2:5", "PV0"})
    s.tags.push_back({address, true, 300, "int", true, 10});
  s.tags.push_back({"ALARM1:0.3", true, false, "bool", true, 10});
  s.tags.push_back({"DEVICELINK1:", true, true, "bool", true, std::nullopt});
  s.tags.push_back({"COMMLINK", true, true, "bool", true, std::nullopt});
  s.tags.push_back({"PV9:0", false, nullptr, "empty", false, std::nullopt});
  for (int slot : {1, 2}) {
    DeviceState d;
    d.slot = slot;
    d.address = slot + 4;
    d.link = true;
    s.devices.push_back(d);
  }
  return s;
}

MqttSettings DiscoverySettings(const std::string& prefix, bool writes) {
  MqttSettings s;
  s.prefix = prefix;
  s.channel_name = "sim";
  s.allow_writes = writes;
  s.driver_version = "5.0.2.1";
  s.registers = {{"PV", -9999, 30000}, {"PARM", -9999, 30000}, {"Q_SUM", 0, 999999999}};
  return s;
}

// Configuration topic -> its JSON; null for an empty (removing) message.
std::map<std::string, nlohmann::json> Configs(const std::vector<MqttMessage>& messages) {
  std::map<std::string, nlohmann::json> out;
  for (const MqttMessage& m : messages) {
    EXPECT_TRUE(m.retain) << m.topic;
    EXPECT_TRUE(out.count(m.topic) == 0) << m.topic << " twice";
    out[m.topic] = m.payload.empty() ? nlohmann::json() : nlohmann::json::parse(m.payload);
  }
  return out;
}

TEST(HaDiscovery, GatewaysUnderTwoPrefixesShareNoTopicAndNoId) {
  const auto a = Configs(DiscoveryMessages(EveryKind(), DiscoverySettings("kalvera/sim", true)));
  const auto b = Configs(DiscoveryMessages(EveryKind(), DiscoverySettings("kalvera_sim", true)));
  std::set<std::string> ids, devices;
  for (const auto* configs : {&a, &b}) {
    for (const auto& [topic, config] : *configs) {
      if (config.is_null()) continue;
      EXPECT_TRUE(ids.insert(config["unique_id"].get<std::string>()).second) << topic;
      devices.insert(config["device"]["identifiers"][0].get<std::string>());
    }
  }
  for (const auto& [topic, config] : a) EXPECT_EQ(b.count(topic), 0u) << topic;
  EXPECT_EQ(devices.size(), 6u) << "two devices and a channel per gateway";
}

TEST(HaDiscovery, EachTagIsOneEntityUnderOneComponent) {
  auto at = [](const char* component, const std::string& object) {
    return std::string("homeassistant/") + component + "/kalvera_2fsim/" + object + "/config";
  };
  struct Case {
    const char* object;
    const char* with_writes;  // the component that holds it with writes on, and with them off
    const char* without_writes;
  };
  const Case cases[] = {
      {"1_2fPV1_3a0", "sensor", "sensor"},
      {"1_2fPARM1_3a0", "number", "sensor"},
      {"1_2fALARM1_3a0_2e3", "binary_sensor", "binary_sensor"},
      {"1_2fDEVICELINK1_3a", "binary_sensor", "binary_sensor"},
      {"channel_2fCOMMLINK", "binary_sensor", "binary_sensor"},
      {"channel_2fPV0", "sensor", "sensor"},
  };
  for (const bool writes : {true, false}) {
    const auto configs = Configs(DiscoveryMessages(EveryKind(), DiscoverySettings("kalvera/sim", writes)));
    for (const Case& c : cases) {
      const std::string holder = writes ? c.with_writes : c.without_writes;
      for (const char* component : {"sensor", "number", "binary_sensor"}) {
        const auto found = configs.find(at(component, c.object));
        if (component == holder) {
          ASSERT_NE(found, configs.end()) << c.object << " under " << component;
          EXPECT_FALSE(found->second.is_null()) << c.object;
        } else {
          EXPECT_TRUE(found == configs.end() || found->second.is_null())
              << c.object << " is also under " << component << " (writes " << writes << ")";
        }
      }
    }
    const bool parm_cleared = configs.count(at(writes ? "sensor" : "number", "1_2fPARM1_3a0")) == 1;
    EXPECT_TRUE(parm_cleared) << "a parameter's entry of an earlier run under the other component is removed";
    EXPECT_EQ(configs.count(at("sensor", "9_2fPV9_3a0")), 0u) << "a rejected tag has no entity";
  }
}

TEST(HaDiscovery, FieldsOfTheConvention) {
  const auto configs = Configs(DiscoveryMessages(EveryKind(), DiscoverySettings("kalvera/sim", true)));
  auto config = [&](const char* component, const char* object) {
    const auto found = configs.find(std::string("homeassistant/") + component + "/kalvera_2fsim/" + object + "/config");
    return found == configs.end() ? nlohmann::json() : found->second;
  };
  const nlohmann::json gateway = {{"topic", "kalvera/sim/availability"}};
  const nlohmann::json device1 = {
      {"topic", "kalvera/sim/1/link"}, {"payload_available", "true"}, {"payload_not_available", "false"}};

  const auto pv = config("sensor", "1_2fPV1_3a0");
  EXPECT_EQ(pv["unique_id"], "kalvera_2fsim_2f1_2fPV1_3a0");
  EXPECT_EQ(pv["state_topic"], "kalvera/sim/1/PV1:0");
  EXPECT_EQ(pv["state_class"], "measurement");
  EXPECT_FALSE(pv.contains("unit_of_measurement"));
  EXPECT_EQ(pv["availability"], nlohmann::json::array({gateway, device1}));
  EXPECT_EQ(pv["availability_mode"], "all") << "a silent device's value is unavailable, not its last one";
  EXPECT_EQ(pv["device"], nlohmann::json({{"identifiers", {"kalvera_2fsim_2f1"}},
                                          {"name", "kalvera/sim device 1"},
                                          {"model", "panel process controller"},
                                          {"manufacturer", "KALVERA project"},
                                          {"sw_version", "5.0.2.1"},
                                          {"via_device", "kalvera_2fsim_2fchannel"}}));

  const auto mv = config("sensor", "1_2fMV1_3a0");
  EXPECT_EQ(mv["unit_of_measurement"], "%");
  EXPECT_EQ(mv["state_class"], "measurement");
  EXPECT_EQ(config("sensor", "1_2fQ_5fSUM1_3a0")["state_class"], "total_increasing");
  EXPECT_FALSE(config("sensor", "1_2fALARM1_3a0").contains("state_class")) << "an alarm byte is bits, not a reading";

  const auto parm = config("number", "1_2fPARM1_3a0");
  EXPECT_EQ(parm["command_topic"], "kalvera/sim/1/PARM1:0/set");
  EXPECT_EQ(parm["min"], -9999) << "the range from the driver's register list";
  EXPECT_EQ(parm["max"], 30000);
  EXPECT_EQ(parm["step"], 1);
  EXPECT_EQ(config("number", "2_2fPARM2_3a5")["availability"][1]["topic"], "kalvera/sim/2/link");

  for (const char* link : {"1_2fDEVICELINK1_3a", "channel_2fCOMMLINK"}) {
    const auto l = config("binary_sensor", link);
    EXPECT_EQ(l["device_class"], "connectivity") << link;
    EXPECT_EQ(l["entity_category"], "diagnostic") << link;
    EXPECT_EQ(l["availability"], nlohmann::json::array({gateway})) << link << ": shows a lost link, never hides it";
    EXPECT_EQ(l["payload_on"], "true") << link;
  }
  EXPECT_EQ(config("binary_sensor", "channel_2fCOMMLINK")["device"]["identifiers"][0], "kalvera_2fsim_2fchannel");
  EXPECT_FALSE(config("binary_sensor", "channel_2fCOMMLINK")["device"].contains("via_device"));
  EXPECT_EQ(config("sensor", "channel_2fPV0")["availability"][1]["topic"], "kalvera/sim/channel/link");

  for (const char* counter :
       {"requests", "good", "timeouts", "checksumErrors", "shortReplies", "late", "lineDown", "retries"}) {
    const auto c = config("sensor", (std::string("2_2fcounters_2f") + counter).c_str());
    ASSERT_FALSE(c.is_null()) << counter;
    EXPECT_EQ(c["state_topic"], "kalvera/sim/2/counters");
    EXPECT_EQ(c["value_template"], std::string("{{ value_json.") + counter + " }}");
    EXPECT_EQ(c["entity_category"], "diagnostic");
    EXPECT_EQ(c["availability"], nlohmann::json::array({gateway})) << "a silent device's counters still count";
  }
}

TEST(HaDiscovery, APresentedTagIsAnnouncedUnderItsNameWithItsUnit) {
  MqttSettings s = DiscoverySettings("kalvera/sim", true);
  TagLook limit = Tenths("limit", "s");
  limit.rescaled = false;
  s.looks = {{"PV1:0", Tenths("oven", "°C")},
             {"MV1:0", Tenths("valve", "")},
             {"PARM1:0", Tenths("setpoint", "°C")},
             {"PARM2:5", limit},
             {"ALARM1:0.3", Tenths("door", "")}};
  const auto configs = Configs(DiscoveryMessages(EveryKind(), s));
  auto config = [&](const char* component, const char* object) {
    const auto found = configs.find(std::string("homeassistant/") + component + "/kalvera_2fsim/" + object + "/config");
    return found == configs.end() ? nlohmann::json() : found->second;
  };
  const auto pv = config("sensor", "1_2fPV1_3a0");
  EXPECT_EQ(pv["name"], "oven");
  EXPECT_EQ(pv["unit_of_measurement"], "°C");
  EXPECT_EQ(pv["state_topic"], "kalvera/sim/1/PV1:0") << "the value topic, which carries the shown value";
  EXPECT_FALSE(config("sensor", "1_2fMV1_3a0").contains("unit_of_measurement"))
      << "a rescaled output value is no longer in percent";
  EXPECT_EQ(config("binary_sensor", "1_2fALARM1_3a0_2e3")["name"], "door");
  // A number entity writes raw values: a rescaled one shows the raw value, without the shown unit.
  const auto setpoint = config("number", "1_2fPARM1_3a0");
  EXPECT_EQ(setpoint["name"], "setpoint");
  EXPECT_EQ(setpoint["state_topic"], "kalvera/sim/1/PARM1:0/json");
  EXPECT_EQ(setpoint["value_template"], "{{ value_json.value }}");
  EXPECT_FALSE(setpoint.contains("unit_of_measurement"));
  const auto kept = config("number", "2_2fPARM2_3a5");
  EXPECT_EQ(kept["state_topic"], "kalvera/sim/2/PARM2:5");
  EXPECT_EQ(kept["unit_of_measurement"], "s");
  EXPECT_EQ(config("sensor", "1_2fSVR1_3a0")["name"], "SVR1:0") << "a tag without a look keeps its address";
}

TEST(HaDiscovery, WithoutTheDriversParameterRangeAParameterStaysASensor) {
  MqttSettings s = DiscoverySettings("kalvera/sim", true);
  s.registers.clear();
  s.driver_version.clear();
  const auto configs = Configs(DiscoveryMessages(EveryKind(), s));
  const auto parm = configs.find("homeassistant/sensor/kalvera_2fsim/1_2fPARM1_3a0/config");
  ASSERT_NE(parm, configs.end());
  EXPECT_FALSE(parm->second.contains("command_topic"));
  EXPECT_FALSE(parm->second["device"].contains("sw_version"));
}

TEST(SetMessages, RefusedWithTheReasonOrHandedToTheWriter) {
  struct Case {
    std::string topic, payload;
    bool retained, writes;
    const char* reason;  // null: handed to the writer
  };
  const Case cases[] = {
      {"k/sim/1/PARM1:0/set", "350", false, true, nullptr},
      {"k/sim/1/PARM1:0/set", "350", true, true, "retained"},
      {"k/sim/1/PARM1:0/set", "350", false, false, "--allow-writes"},
      {"k/sim/1/PARM1:0/set", "\xff", false, true, "not UTF-8"},
      {"k/sim/1/PARM1:0/set", "35\xc3", false, true, "not UTF-8"},
      {"k/sim/1/PARM1:0/set", "\xed\xa0\x80", false, true, "not UTF-8"},  // a surrogate half
      {"k/sim/7/NOPE/set", "\xff", false, false, "is under k/sim/channel/"},
      {"k/sim/1/PARM1:0/set", std::string(100, '3'), false, true, "longer than 64 bytes"},
      {"k/other/1/PARM1:0/set", "350", false, true, "not a set topic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic + " " + c.payload);
    MqttSettings settings;
    settings.prefix = "k/sim";
    settings.allow_writes = c.writes;
    int writes = 0;
    MqttGateway gateway(
        settings, []() -> kalvera::Result<Snapshot> { return Unexpected("no line"); },
        [&](const std::string& tag, const std::string& value) {
          ++writes;
          return WriteResult{200, {{"readBack", value}}};
        });
    const MqttMessage answer =
        gateway.Answer(SetRequestOf(c.topic.c_str(), c.payload.data(), static_cast<int>(c.payload.size()), c.retained));
    EXPECT_EQ(answer.topic, c.topic + "/result");
    EXPECT_FALSE(answer.retain) << "an answer is for whoever asked";
    nlohmann::json result;
    ASSERT_NO_THROW(result = nlohmann::json::parse(answer.payload)) << answer.payload;
    EXPECT_EQ(result["ok"], c.reason == nullptr) << answer.payload;
    EXPECT_EQ(writes, c.reason == nullptr ? 1 : 0);
    if (c.reason) {
      EXPECT_NE(result.value("error", "").find(c.reason), std::string::npos) << answer.payload;
    }
  }
}

}  // namespace
}  // namespace bench
