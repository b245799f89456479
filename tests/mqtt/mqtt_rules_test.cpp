// The gateway's rules without a broker: the broker URL, the topics, what is published when.
#include <gtest/gtest.h>

#include "HaDiscovery.h"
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
    BrokerUrl url;
    std::string error;
    EXPECT_EQ(ParseBrokerUrl(c.text, &url, &error), c.ok) << c.text << ": " << error;
    if (!c.ok) continue;
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_EQ(url.tls, c.tls) << c.text;
  }
}

TEST(BrokerUrl, ALoginInTheUrlIsRefusedWithoutRepeatingIt) {
  BrokerUrl url;
  std::string error;
  EXPECT_FALSE(ParseBrokerUrl("mqtt://user:hunter2@broker", &url, &error));
  EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
  EXPECT_NE(error.find("--mqtt-password-file"), std::string::npos) << error;
}

TEST(TopicPrefix, LevelsWithoutWildcards) {
  std::string error;
  for (const char* good : {"kalvera/ttyUSB0", "plant/line 2/kalvera", "k"})
    EXPECT_TRUE(CheckTopicPrefix(good, &error)) << good;
  for (const char* bad : {"", "/kalvera", "kalvera/", "a//b", "kalvera/+", "kalvera/#", "a\nb"}) {
    EXPECT_FALSE(CheckTopicPrefix(bad, &error)) << bad;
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
    std::string tag, error;
    EXPECT_EQ(TagOfSetTopic("k/sim", c.topic, &tag, &error), c.tag != nullptr) << c.topic;
    if (c.tag) {
      EXPECT_EQ(tag, c.tag);
    } else {
      EXPECT_FALSE(error.empty()) << c.topic;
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

  s.tags[0].link = false;
  auto changed = p.TagChanges(s, 1797925503000);
  ASSERT_EQ(changed.size(), 3u);
  EXPECT_EQ(Find(changed, "k/sim/1/PV1:0/link")->payload, "false");
  s.tags[0].value = 296;
  changed = p.TagChanges(s, 1797925504000);
  ASSERT_EQ(changed.size(), 3u);
  EXPECT_EQ(Find(changed, "k/sim/1/PV1:0")->payload, "296");

  p.Forget();
  EXPECT_EQ(p.TagChanges(s, 1797925505000).size(), 6u) << "a new connection gets everything again";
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

TEST(HaDiscovery, ComponentPerKindOfTag) {
  MqttSettings settings;
  settings.prefix = "k/sim";
  settings.channel_name = "sim";
  Snapshot s = TwoTags();
  s.tags.push_back({"PARM1:0", true, 300, "int", true, 10});
  s.tags.push_back({"DEVICELINK1:", true, true, "bool", true, std::nullopt});

  auto find_config = [](const std::vector<MqttMessage>& all, const std::string& topic) {
    const MqttMessage* m = Find(all, topic);
    return m ? nlohmann::json::parse(m->payload) : nlohmann::json();
  };
  auto off = DiscoveryMessages(s, settings);
  EXPECT_EQ(off.size(), 4u) << "every accepted tag once";
  const auto pv = find_config(off, "homeassistant/sensor/kalvera_sim/pv1_0/config");
  EXPECT_EQ(pv["state_topic"], "k/sim/1/PV1:0");
  EXPECT_EQ(pv["availability_topic"], "k/sim/availability");
  EXPECT_EQ(pv["device"]["identifiers"][0], "kalvera_sim_1");
  EXPECT_FALSE(find_config(off, "homeassistant/sensor/kalvera_sim/parm1_0/config").is_null()) << "writes off: a sensor";
  EXPECT_EQ(find_config(off, "homeassistant/binary_sensor/kalvera_sim/devicelink1_/config")["state_topic"],
            "k/sim/1/DEVICELINK1:/link");
  EXPECT_EQ(find_config(off, "homeassistant/binary_sensor/kalvera_sim/commlink/config")["device"]["identifiers"][0],
            "kalvera_sim_channel");

  settings.allow_writes = true;
  const auto number = find_config(DiscoveryMessages(s, settings), "homeassistant/number/kalvera_sim/parm1_0/config");
  EXPECT_EQ(number["command_topic"], "k/sim/1/PARM1:0/set");
}

}  // namespace
}  // namespace bench
