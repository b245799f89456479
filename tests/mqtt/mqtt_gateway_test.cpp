// The built kalvera-bench with --mqtt against a real mosquitto broker of each case's own,
// polling its three simulated controllers: what it publishes and keeps, its last will, writes
// and refused writes on the set topics, reconnection, the login, discovery, and bad options.
// The cases that matter for every line run against the built kalvera-gateway with two lines as
// well, and the gateway's own: reloads, the heartbeat, a client certificate and client ids.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "AttemptCounter.h"
#include "Broker.h"
#include "ChildProcess.h"
#include "MqttProbe.h"
#include "ServedProgram.h"

namespace {

using testmqtt::Broker;
using testmqtt::MqttProbe;
using testmqtt::Received;
using testproc::ChildProcess;

constexpr int kConnectMs = 15000;  // the bench host's channel start and its first connection
constexpr int kMessageMs = 10000;
// How often the devices' counters are published, by default.
constexpr int kCountersEveryMs = 5000;
constexpr int kWriteMs = 15000;  // a write and its read-back: a few rounds
const std::string kPrefix = "kalvera/sim";

// The bench host's command line with `args`.
std::vector<std::string> Bench(const std::vector<std::string>& args) {
  std::vector<std::string> command = testproc::BenchCommand(KALVERA_BENCH);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::vector<std::string> BenchArgs(const std::string& url, std::vector<std::string> more) {
  std::vector<std::string> args = {"--mqtt", url};
  args.insert(args.end(), more.begin(), more.end());
  return Bench(args);
}

// Starts the bench host and waits for its connection to the broker; the failing test shows its errors.
void StartBench(ChildProcess* bench, const Broker& broker, std::vector<std::string> more = {},
                std::vector<std::string> env = {}) {
  ASSERT_TRUE(bench->Start("bench", BenchArgs(broker.Url(), std::move(more)), env));
  ASSERT_TRUE(bench->WaitForErrorLine("mqtt: connected", kConnectMs, nullptr)) << bench->Errors();
}

// Waits for the gateway's "online", after which its set topics are heard.
bool SeesOnline(MqttProbe* probe) {
  return probe->WaitFor(kPrefix + "/availability", kConnectMs, nullptr,
                        [](const Received& m) { return m.payload == "online"; });
}

nlohmann::json Json(const Received& r) { return nlohmann::json::parse(r.payload, nullptr, false); }

class Gateway : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(broker_.Start()); }
  Broker broker_;
  ChildProcess bench_;
};

// The bench host's one line, or each of the gateway's two lines (ServedProgram.h), on the case's
// own broker.
class MqttOfEachLine : public testing::TestWithParam<testproc::Program> {
 protected:
  void SetUp() override { ASSERT_TRUE(broker_.Start()); }
  void Serve(testproc::Services services = {}) {
    services.mqtt = broker_.Url();
    ASSERT_TRUE(program_.Start(services));
  }
  testproc::Services Writes() const {
    testproc::Services services;
    services.allow_writes = true;
    return services;
  }

  Broker broker_;
  testproc::ServedProgram program_{GetParam()};
};

std::string NameOf(const testing::TestParamInfo<testproc::Program>& info) { return testproc::ProgramName(info.param); }

// Waits for a line's "online", after which its set topics are heard.
bool SeesOnline(MqttProbe* probe, const std::string& prefix) {
  return probe->WaitFor(prefix + "/availability", kConnectMs, nullptr,
                        [](const Received& m) { return m.payload == "online"; });
}

TEST_P(MqttOfEachLine, PublishesEveryTagRetainedWithItsTimeThenTheChanges) {
  MqttProbe early;
  ASSERT_TRUE(early.Connect(broker_.Port(), "kalvera/+/channel/state"));
  Serve();
  for (const std::string& line : program_.Lines()) {
    ASSERT_TRUE(early.WaitFor(program_.Prefix(line) + "/channel/state", kMessageMs, nullptr))
        << "the tags go out first, then the counters";
  }
  MqttProbe late;  // connects after the first publication: it sees what the broker retained
  ASSERT_TRUE(late.Connect(broker_.Port(), "kalvera/#"));
  for (const std::string& line : program_.Lines()) {
    SCOPED_TRACE("line " + line);
    const std::string prefix = program_.Prefix(line);
    Received r;
    for (int slot = 1; slot <= 3; ++slot) {
      const std::string n = std::to_string(slot);
      for (const std::string kind : {"PV", "SVR", "ALARM", "PARM", "Q_SUM", "MV"}) {
        const std::string topic = prefix + "/" + n + "/" + kind + n + ":0";
        ASSERT_TRUE(late.WaitFor(topic, kMessageMs, &r)) << topic;
        EXPECT_TRUE(r.retained) << topic;
        EXPECT_TRUE(Json(r).is_number()) << topic << " = " << r.payload;
        ASSERT_TRUE(late.WaitFor(topic + "/link", kMessageMs, &r)) << topic;
        EXPECT_EQ(r.payload, "true") << topic;
        ASSERT_TRUE(late.WaitFor(topic + "/json", kMessageMs, &r)) << topic;
        const nlohmann::json j = Json(r);
        EXPECT_TRUE(j["value"].is_number()) << r.payload;
        EXPECT_EQ(j["link"], true) << r.payload;
        EXPECT_TRUE(std::regex_match(j.value("time", ""), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
            << r.payload;
      }
      ASSERT_TRUE(late.WaitFor(prefix + "/" + n + "/DEVICELINK" + n + ":/link", kMessageMs, &r));
      EXPECT_EQ(r.payload, "true");
      // A connection's first counters may come before the line's first round (the gateway's
      // lines start beside their connections); the next come one period later.
      const auto polled = [](const Received& m) {
        const nlohmann::json c = nlohmann::json::parse(m.payload, nullptr, false);
        return c.is_object() && c.value("requests", 0) > 0 && c.value("good", 0) > 0;
      };
      ASSERT_TRUE(late.WaitFor(prefix + "/" + n + "/counters", kMessageMs + kCountersEveryMs, &r, polled));
      const nlohmann::json counters = Json(r);
      EXPECT_EQ(counters["address"], slot) << r.payload;
      EXPECT_GT(counters.value("requests", 0), 0) << r.payload;
      EXPECT_GT(counters.value("good", 0), 0) << r.payload;
    }
    ASSERT_TRUE(late.WaitFor(prefix + "/channel/COMMLINK", kMessageMs, &r));
    EXPECT_EQ(r.payload, "true");
    ASSERT_TRUE(late.WaitFor(prefix + "/channel/state", kMessageMs, &r));
    EXPECT_EQ(Json(r)["commLink"], true);
    ASSERT_TRUE(late.WaitFor(prefix + "/availability", kMessageMs, &r));
    EXPECT_EQ(r.payload, "online");
    EXPECT_TRUE(r.retained);
    EXPECT_EQ(r.qos, 1);

    // The simulated process moves: new values arrive as they change, not retained (live).
    const std::string pv = prefix + "/1/PV1:0";
    const std::string first = late.All(pv).front().payload;
    EXPECT_TRUE(late.WaitFor(pv, kMessageMs, &r, [&](const Received& m) { return !m.retained && m.payload != first; }))
        << "PV1:0 stayed at " << first;
    EXPECT_TRUE(late.WaitFor(prefix + "/1/counters", kMessageMs, &r, [](const Received& m) { return !m.retained; }))
        << "the counters come again every few seconds";
  }
}

TEST_P(MqttOfEachLine, ATopicIsPublishedWhenItsOwnContentChanges) {
  Serve();
  MqttProbe late;
  ASSERT_TRUE(late.Connect(broker_.Port(), "kalvera/#"));
  // Values move every round; links stay up. Over a few seconds of changes, a value topic comes
  // again and again, and the link topics of its tag and device never do.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  for (const std::string& line : program_.Lines()) {
    SCOPED_TRACE("line " + line);
    const std::string tag = program_.Prefix(line) + "/1/PV1:0";
    // Each value goes out before its JSON: only values older than the last JSON are paired.
    size_t live_values = 0, live_json = 0, last_json = 0;
    for (const Received& m : late.All(tag + "/json"))
      if (!m.retained) ++live_json, last_json = m.order;
    for (const Received& m : late.All(tag)) live_values += !m.retained && m.order < last_json;
    EXPECT_GE(live_values, 2u) << "PV1:0 changes every round";
    EXPECT_EQ(live_json, live_values) << "the JSON holds the value: it changes with it";
    // Once: kept by the broker, or the first publication, which may come after the subscription.
    for (const std::string& link : {tag + "/link", program_.Prefix(line) + "/1/link"})
      EXPECT_EQ(late.All(link).size(), 1u) << link << " was published again unchanged";
  }
}

TEST_P(MqttOfEachLine, LastWillOrGoodbyeSaysOffline) {
  for (const int signal : {SIGKILL, testproc::StopSignal()}) {
    SCOPED_TRACE(signal == SIGKILL ? "killed" : "stopped");
    MqttProbe watcher;
    ASSERT_TRUE(watcher.Connect(broker_.Port(), "kalvera/+/availability"));
    testproc::ServedProgram program(GetParam());
    testproc::Services services;
    services.mqtt = broker_.Url();
    ASSERT_TRUE(program.Start(services));
    for (const std::string& line : program.Lines()) ASSERT_TRUE(SeesOnline(&watcher, program.Prefix(line)));
    program.Process().Signal(signal);
    EXPECT_GE(program.Process().Wait(kMessageMs), 0);
    for (const std::string& line : program.Lines()) {
      const std::string availability = program.Prefix(line) + "/availability";
      EXPECT_TRUE(watcher.WaitFor(availability, kMessageMs, nullptr, [](const Received& m) {
        return m.payload == "offline" && !m.retained;
      })) << line;
      MqttProbe late;
      ASSERT_TRUE(late.Connect(broker_.Port(), availability));
      Received r;
      ASSERT_TRUE(late.WaitFor(availability, kMessageMs, &r));
      EXPECT_EQ(r.payload, "offline") << "kept for whoever comes later";
    }
  }
}

TEST_P(MqttOfEachLine, ParameterWriteIsConfirmedByReadBackOnItsOwnLineOnly) {
  MqttProbe client;
  ASSERT_TRUE(client.Connect(broker_.Port(), "kalvera/#"));
  Serve(Writes());
  int written = 350;
  for (const std::string& line : program_.Lines()) {
    SCOPED_TRACE("line " + line);
    const std::string prefix = program_.Prefix(line);
    ASSERT_TRUE(SeesOnline(&client, prefix));
    ASSERT_TRUE(client.Publish(prefix + "/1/PARM1:0/set", std::to_string(written), 1));
    Received r;
    ASSERT_TRUE(client.WaitFor(prefix + "/1/PARM1:0/set/result", kWriteMs, &r)) << program_.Process().Errors();
    const nlohmann::json result = Json(r);
    EXPECT_EQ(result["ok"], true) << r.payload;
    EXPECT_EQ(result["readBack"], std::to_string(written)) << r.payload;
    EXPECT_EQ(result["tag"], "PARM1:0") << r.payload;
    EXPECT_FALSE(r.retained);
    EXPECT_EQ(r.qos, 1) << "answers to writes go at least once";
    EXPECT_TRUE(client.WaitFor(prefix + "/1/PARM1:0", kMessageMs, nullptr,
                               [&](const Received& m) { return m.payload == std::to_string(written); }));
    written += 11;
  }
  // Each line's instruments took only the write of their own line. A line's connection may
  // publish before the line's first round: the tag then has no value yet (null).
  written = 350;
  for (const std::string& line : program_.Lines()) {
    for (const Received& m : client.All(program_.Prefix(line) + "/1/PARM1:0"))
      EXPECT_TRUE(m.payload == "null" || m.payload == "300" || m.payload == std::to_string(written))
          << line << ": " << m.payload;
    written += 11;
  }
}

TEST_F(Gateway, RefusedWritesSayWhyAndChangeNothing) {
  MqttProbe client;
  ASSERT_TRUE(client.Connect(broker_.Port(), kPrefix + "/#"));
  StartBench(&bench_, broker_, {"--allow-writes"});
  ASSERT_TRUE(SeesOnline(&client));
  struct Case {
    std::string topic, payload;
    std::string reason;
  };
  const Case cases[] = {
      {"1/PV1:0/set", "351", "read-only"},
      {"channel/COMMLINK/set", "0", "read-only"},
      {"1/PARM1:0/set", "abc", "not a decimal number"},
      {"1/PARM1:0/set", "", "not a decimal number"},
      {"1/PARM1:0/set", "70000", "outside the parameter's range"},
      {"2/PARM1:0/set", "351", "is under kalvera/sim/1/"},
      {"1/PARM1:7/set", "351", "not polled"},
      {"1/PARM1:0/set", std::string(100, '3'), "longer than 64 bytes"},
      {"1/PARM1:0/set", "\xff", "not UTF-8"},
      {"7/NOPE/set", "\xff", "is under kalvera/sim/channel/"},
  };
  for (const Case& c : cases) {
    const std::string topic = kPrefix + "/" + c.topic;
    const size_t before = client.All(topic + "/result").size();
    ASSERT_TRUE(client.Publish(topic, c.payload, 1));
    Received r;
    ASSERT_TRUE(client.WaitForMore(topic + "/result", before, kWriteMs, &r)) << c.topic << " " << c.payload;
    const nlohmann::json result = Json(r);
    EXPECT_EQ(result["ok"], false) << c.topic << ": " << result.dump();
    EXPECT_NE(result.value("error", "").find(c.reason), std::string::npos)
        << c.topic << " " << c.payload << ": " << result.dump();
  }
  for (const Received& m : client.All(kPrefix + "/1/PARM1:0"))
    EXPECT_EQ(m.payload, "300") << "no refused write reached the instrument";
}

TEST_F(Gateway, ARetainedSetMessageIsNotCarriedOutAgainOnConnection) {
  // Left on the broker by someone, it would write again each time a gateway connects.
  MqttProbe client;
  ASSERT_TRUE(client.Connect(broker_.Port(), kPrefix + "/#"));
  ASSERT_TRUE(client.Publish(kPrefix + "/1/PARM1:0/set", "351", 1, true));
  StartBench(&bench_, broker_, {"--allow-writes"});
  Received r;
  ASSERT_TRUE(client.WaitFor(kPrefix + "/1/PARM1:0/set/result", kWriteMs, &r));
  EXPECT_EQ(Json(r)["ok"], false) << r.payload;
  EXPECT_NE(r.payload.find("retained"), std::string::npos) << r.payload;
  ASSERT_TRUE(client.WaitFor(kPrefix + "/1/PARM1:0", kMessageMs, &r));
  EXPECT_EQ(r.payload, "300");
}

TEST_F(Gateway, ARetainedSetMessageIsRefusedWhenItArrivesLiveToo) {
  MqttProbe client;
  ASSERT_TRUE(client.Connect(broker_.Port(), kPrefix + "/#"));
  StartBench(&bench_, broker_, {"--allow-writes"});
  ASSERT_TRUE(SeesOnline(&client));
  ASSERT_TRUE(client.Publish(kPrefix + "/1/PARM1:0/set", "361", 1, true));
  Received r;
  ASSERT_TRUE(client.WaitFor(kPrefix + "/1/PARM1:0/set/result", kWriteMs, &r)) << bench_.Errors();
  EXPECT_EQ(Json(r)["ok"], false) << r.payload;
  EXPECT_NE(r.payload.find("retained"), std::string::npos) << r.payload;

  // Writes are carried out one at a time in the order they came: once a later one is confirmed,
  // the refused one would have shown by then.
  ASSERT_TRUE(client.Publish(kPrefix + "/2/PARM2:0/set", "362", 1));
  ASSERT_TRUE(client.WaitFor(kPrefix + "/2/PARM2:0/set/result", kWriteMs, &r)) << bench_.Errors();
  EXPECT_EQ(Json(r)["ok"], true) << r.payload;
  for (const Received& m : client.All(kPrefix + "/1/PARM1:0")) EXPECT_EQ(m.payload, "300");
}

TEST_F(Gateway, AResultGoesToWhoeverListensThenAndIsNotKept) {
  MqttProbe client;
  ASSERT_TRUE(client.Connect(broker_.Port(), kPrefix + "/#"));
  StartBench(&bench_, broker_);
  ASSERT_TRUE(SeesOnline(&client));
  ASSERT_TRUE(client.Publish(kPrefix + "/1/PARM1:0/set", "350", 1));
  Received r;
  ASSERT_TRUE(client.WaitFor(kPrefix + "/1/PARM1:0/set/result", kWriteMs, &r));
  EXPECT_FALSE(r.retained);

  // The broker hands a new subscription what it keeps before anything published after it: once
  // the late client has its own marker back, a kept result would have come.
  MqttProbe late;
  ASSERT_TRUE(late.Connect(broker_.Port(), kPrefix + "/#"));
  ASSERT_TRUE(late.Publish(kPrefix + "/marker", "after", 1));
  ASSERT_TRUE(late.WaitFor(kPrefix + "/marker", kMessageMs, nullptr));
  EXPECT_TRUE(late.WaitFor(kPrefix + "/availability", kMessageMs, nullptr)) << "what is kept did come";
  EXPECT_TRUE(late.All(kPrefix + "/1/PARM1:0/set/result").empty());
}

TEST_F(Gateway, WritesAreRefusedUnlessAllowed) {
  MqttProbe client;
  ASSERT_TRUE(client.Connect(broker_.Port(), kPrefix + "/#"));
  StartBench(&bench_, broker_);
  ASSERT_TRUE(SeesOnline(&client));
  const std::pair<std::string, std::string> cases[] = {
      {"7/NOPE/set", "\xff"},  // a byte that is not UTF-8 on a topic that names no polled tag
      {"1/PARM1:0/set", "350"},
  };
  for (const auto& [topic, payload] : cases) {
    ASSERT_TRUE(client.Publish(kPrefix + "/" + topic, payload, 1));
    Received r;
    ASSERT_TRUE(client.WaitFor(kPrefix + "/" + topic + "/result", kWriteMs, &r)) << topic << "\n" << bench_.Errors();
    EXPECT_EQ(Json(r)["ok"], false) << r.payload;
  }
  Received r;
  ASSERT_TRUE(client.WaitFor(kPrefix + "/1/PARM1:0/set/result", kWriteMs, &r));
  EXPECT_NE(r.payload.find("--allow-writes"), std::string::npos) << r.payload;
  EXPECT_TRUE(bench_.Running());
}

TEST_F(Gateway, ReconnectsAndPublishesEverythingAgain) {
  // The broker goes away before the bench host starts, and comes back while it keeps trying.
  broker_.Stop();
  ASSERT_TRUE(bench_.Start("bench", BenchArgs(broker_.Url(), {})));
  ASSERT_TRUE(bench_.WaitForErrorLine("trying again", kConnectMs, nullptr)) << bench_.Errors();
  ASSERT_TRUE(broker_.Restart());
  ASSERT_TRUE(bench_.WaitForErrorLine("mqtt: connected", kConnectMs, nullptr)) << bench_.Errors();

  // A broker restarted without persistence has forgotten everything: the gateway tells it again.
  ASSERT_TRUE(broker_.Restart());
  ASSERT_TRUE(bench_.WaitForErrorLine("connection lost, reconnecting", kConnectMs, nullptr)) << bench_.Errors();
  MqttProbe late;
  ASSERT_TRUE(late.Connect(broker_.Port(), kPrefix + "/#"));
  Received r;
  EXPECT_TRUE(
      late.WaitFor(kPrefix + "/availability", kConnectMs, &r, [](const Received& m) { return m.payload == "online"; }));
  EXPECT_TRUE(late.WaitFor(kPrefix + "/3/MV3:0", kConnectMs, &r));
  EXPECT_TRUE(late.WaitFor(kPrefix + "/channel/COMMLINK", kConnectMs, &r));
}

TEST(GatewayLogin, PasswordFromTheEnvironmentOrAFileNeverShown) {
  const std::string password = "pw-Zq7-secret";
  Broker broker;
  ASSERT_TRUE(broker.Start("bench", password));
  const std::string file = testing::TempDir() + "GatewayLogin.password";
  std::ofstream(file) << password << "\n";
  const std::string trace_dir = testing::TempDir() + "GatewayLoginTrace";
  std::system(("mkdir -p '" + trace_dir + "'").c_str());

  struct Case {
    const char* what;
    std::vector<std::string> args, env;
    bool connects;
  };
  const std::vector<Case> cases = {
      {"environment", {"--mqtt-user", "bench", "--trace-dir", trace_dir}, {"KALVERA_MQTT_PASSWORD=" + password}, true},
      {"file", {"--mqtt-user", "bench", "--mqtt-password-file", file}, {}, true},
      {"wrong password", {"--mqtt-user", "bench"}, {"KALVERA_MQTT_PASSWORD=wrong"}, false},
      {"no login", {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildProcess bench;
    ASSERT_TRUE(bench.Start("bench", BenchArgs(broker.Url(), c.args), c.env));
    if (c.connects) {
      EXPECT_TRUE(bench.WaitForErrorLine("mqtt: connected", kConnectMs, nullptr)) << bench.Errors();
      MqttProbe probe;
      ASSERT_TRUE(probe.Connect(broker.Port(), kPrefix + "/availability", "bench", password));
      EXPECT_TRUE(probe.WaitFor(kPrefix + "/availability", kMessageMs, nullptr,
                                [](const Received& m) { return m.payload == "online"; }));
    } else {
      EXPECT_TRUE(bench.WaitForErrorLine("refused the connection", kConnectMs, nullptr)) << bench.Errors();
    }
    bench.Signal(testproc::StopSignal());
    bench.Wait(kMessageMs);
    EXPECT_EQ(bench.Errors().find(password), std::string::npos);
    EXPECT_EQ(bench.Output().find(password), std::string::npos);
  }
  std::ifstream trace(trace_dir + "/KALVERA.dll_pts0.log");
  std::stringstream text;
  text << trace.rdbuf();
  EXPECT_EQ(text.str().find(password), std::string::npos);
}

TEST(GatewayTls, ConnectsOverTlsWithTheGivenAuthorityOnly) {
  testmqtt::TlsFiles tls;
  ASSERT_TRUE(testmqtt::MakeTlsFiles(&tls)) << "openssl could not make the test's certificates";
  Broker broker;
  ASSERT_TRUE(broker.Start("", "", &tls));
  const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker.Port());

  ChildProcess trusted;
  ASSERT_TRUE(trusted.Start("trusted", Bench({"--mqtt", url, "--mqtt-ca", tls.ca})));
  EXPECT_TRUE(trusted.WaitForErrorLine("mqtt: connected", kConnectMs, nullptr)) << trusted.Errors();

  ChildProcess unknown;  // the system's authorities do not know the test's one
  ASSERT_TRUE(unknown.Start("unknown", Bench({"--mqtt", url})));
  EXPECT_TRUE(unknown.WaitForErrorLine("not reached", kConnectMs, nullptr)) << unknown.Errors();
  EXPECT_FALSE(unknown.WaitForErrorLine("mqtt: connected", 2000, nullptr)) << unknown.Errors();

  ChildProcess plain;  // mqtt:// to a TLS listener gets nowhere either
  ASSERT_TRUE(plain.Start("plain", Bench({"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.Port())})));
  EXPECT_FALSE(plain.WaitForErrorLine("mqtt: connected", 3000, nullptr)) << plain.Errors();
}

// Discovery entries as a client that subscribes now finds them: every one the broker keeps.
std::map<std::string, std::string> KeptConfigs(int port) {
  MqttProbe late;
  EXPECT_TRUE(late.Connect(port, "homeassistant/#"));
  EXPECT_TRUE(late.Publish("homeassistant/marker", "after", 1));
  EXPECT_TRUE(late.WaitFor("homeassistant/marker", kMessageMs, nullptr));
  std::map<std::string, std::string> kept;
  for (const std::string& topic : late.Topics()) {
    for (const Received& m : late.All(topic)) {
      if (m.retained) kept[topic] = m.payload;
    }
  }
  return kept;
}

// The last entry a gateway under `node` publishes: the counters come after the tags.
std::string LastConfig(const std::string& node) {
  return "homeassistant/sensor/" + node + "/3_2fcounters_2fretries/config";
}

TEST_P(MqttOfEachLine, DiscoveryListsEveryTagAndCounterAsAnEntity) {
  MqttProbe client;
  ASSERT_TRUE(client.Connect(broker_.Port(), "homeassistant/#"));
  testproc::Services services = Writes();
  services.discovery = true;
  Serve(services);
  for (const std::string& line : program_.Lines())
    ASSERT_TRUE(client.WaitFor(LastConfig("kalvera_2f" + line), kMessageMs, nullptr));
  const auto kept = KeptConfigs(broker_.Port());
  for (const std::string& line : program_.Lines()) {
    SCOPED_TRACE("line " + line);
    const std::string prefix = program_.Prefix(line);
    const std::string node = "kalvera_2f" + line;
    auto config = [&](const std::string& component, const std::string& object) {
      const auto at = kept.find("homeassistant/" + component + "/" + node + "/" + object + "/config");
      return at == kept.end() ? nlohmann::json() : nlohmann::json::parse(at->second, nullptr, false);
    };
    const nlohmann::json pv = config("sensor", "1_2fPV1_3a0");
    EXPECT_EQ(pv["state_topic"], prefix + "/1/PV1:0");
    EXPECT_EQ(pv["availability"][0]["topic"], prefix + "/availability");
    EXPECT_EQ(pv["availability"][1]["topic"], prefix + "/1/link");
    EXPECT_TRUE(std::regex_match(pv["device"].value("sw_version", ""), std::regex(R"(\d+\.\d+\.\d+\.\d+)")))
        << "the driver's version: " << pv.dump();
    const nlohmann::json parm = config("number", "2_2fPARM2_3a0");
    EXPECT_EQ(parm["command_topic"], prefix + "/2/PARM2:0/set");
    EXPECT_EQ(parm["min"], -9999) << "the range the driver lists";
    EXPECT_EQ(parm["max"], 30000);
    EXPECT_EQ(config("binary_sensor", "channel_2fCOMMLINK")["device_class"], "connectivity");
    EXPECT_EQ(config("sensor", "2_2fcounters_2ftimeouts")["entity_category"], "diagnostic");
    size_t entries = 0;
    for (const auto& [topic, payload] : kept)
      entries += !payload.empty() && topic.find("/" + node + "/") != std::string::npos;
    EXPECT_EQ(entries, 22u + 3 * 8) << "one entry per polled tag and per counter of each device";
  }
  // No two entries of all lines share an id.
  std::map<std::string, std::string> owner;  // unique_id -> its entry's topic
  for (const auto& [topic, payload] : kept) {
    const auto [at, fresh] =
        owner.emplace(nlohmann::json::parse(payload, nullptr, false).value("unique_id", ""), topic);
    EXPECT_TRUE(fresh) << topic << " has the id of " << at->second;
  }
}

TEST_F(Gateway, TwoGatewaysOnOneChannelNameKeepTheirOwnEntries) {
  MqttProbe client;
  ASSERT_TRUE(client.Connect(broker_.Port(), "homeassistant/#"));
  ChildProcess second;
  StartBench(&bench_, broker_, {"--ha-discovery", "--mqtt-prefix", "plant/a"});
  StartBench(&second, broker_, {"--ha-discovery", "--mqtt-prefix", "plant/b"});
  ASSERT_TRUE(client.WaitFor(LastConfig("plant_2fa"), kMessageMs, nullptr));
  ASSERT_TRUE(client.WaitFor(LastConfig("plant_2fb"), kMessageMs, nullptr));
  std::map<std::string, std::string> owner;  // unique_id -> its entry's topic
  size_t a = 0, b = 0;
  for (const auto& [topic, payload] : KeptConfigs(broker_.Port())) {
    const nlohmann::json config = nlohmann::json::parse(payload, nullptr, false);
    const std::string state = config.value("state_topic", "");
    const bool of_a = topic.find("/plant_2fa/") != std::string::npos;
    EXPECT_EQ(state.rfind(of_a ? "plant/a/" : "plant/b/", 0), 0u) << topic << " -> " << state;
    const auto [at, fresh] = owner.emplace(config.value("unique_id", ""), topic);
    EXPECT_TRUE(fresh) << topic << " has the id of " << at->second;
    ++(of_a ? a : b);
  }
  EXPECT_EQ(a, 22u + 3 * 8);
  EXPECT_EQ(a, b);
}

TEST_F(Gateway, AParameterIsANumberOrASensorNeverBoth) {
  // Each run leaves its entries on the broker; the next run with writes on or off replaces them.
  const std::string sensor = "homeassistant/sensor/kalvera_2fsim/1_2fPARM1_3a0/config";
  const std::string number = "homeassistant/number/kalvera_2fsim/1_2fPARM1_3a0/config";
  for (const bool writes : {false, true, false}) {
    SCOPED_TRACE(writes ? "writes on" : "writes off");
    MqttProbe client;
    ASSERT_TRUE(client.Connect(broker_.Port(), "homeassistant/#"));
    ChildProcess bench;
    std::vector<std::string> args = {"--ha-discovery"};
    if (writes) args.push_back("--allow-writes");
    StartBench(&bench, broker_, args);
    ASSERT_TRUE(client.WaitFor(LastConfig("kalvera_2fsim"), kMessageMs, nullptr, [](const Received& m) {
      return !m.retained;
    })) << "this run's entries";
    const auto kept = KeptConfigs(broker_.Port());
    EXPECT_EQ(kept.count(writes ? number : sensor), 1u);
    EXPECT_EQ(kept.count(writes ? sensor : number), 0u);
    bench.Signal(testproc::StopSignal());
    EXPECT_EQ(bench.Wait(kMessageMs), 0) << bench.Errors();
  }
}

TEST_F(Gateway, ASilentDeviceIsUnavailableNotItsLastValue) {
  // kalvera-sim starts with the controller at address 2 silent; SIGUSR1 holds the fault back
  // and brings it again.
  ChildProcess sim;
  const int line = testproc::FreeLoopbackPort();
  ASSERT_TRUE(
      sim.Start("sim", {KALVERA_SIM, "--tcp", std::to_string(line), "--devices", "1,2", "--fault", "2=silent"}));
  ASSERT_TRUE(sim.WaitForErrorLine("instrument(s) on", kConnectMs, nullptr)) << sim.Errors();
  MqttProbe client;
  ASSERT_TRUE(client.Connect(broker_.Port(), "#"));
  StartBench(
      &bench_, broker_,
      {"--transport", "tcp:127.0.0.1:" + std::to_string(line), "--device", "1=1", "--device", "2=2", "--tag", "PV1:0",
       "--tag", "PV2:0", "--timeout", "100", "--lost-after", "1", "--mqtt-prefix", kPrefix, "--ha-discovery"});
  // Whether a message on `topic` after the first `after` ones carries `payload`, within the limit.
  auto sees = [&](const std::string& topic, const std::string& payload, size_t after) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMessageMs);
    do {
      const std::vector<Received> all = client.All(topic);
      for (size_t i = after; i < all.size(); ++i) {
        if (all[i].payload == payload) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  };
  Received r;
  ASSERT_TRUE(client.WaitFor("homeassistant/sensor/kalvera_2fsim/2_2fPV2_3a0/config", kMessageMs, &r));
  const nlohmann::json config = Json(r);
  EXPECT_EQ(config["availability"][1]["topic"], kPrefix + "/2/link") << r.payload;
  EXPECT_EQ(config["availability_mode"], "all") << r.payload;

  const std::string device2 = kPrefix + "/2/link";
  ASSERT_TRUE(sees(device2, "false", 0)) << bench_.Errors();
  ASSERT_TRUE(sees(kPrefix + "/1/link", "true", 0));
  size_t before = client.All(device2).size();
  sim.Signal(SIGUSR1);
  ASSERT_TRUE(sim.WaitForErrorLine("faults held back", kMessageMs, nullptr)) << sim.Errors();
  ASSERT_TRUE(sees(device2, "true", before)) << "it answers";
  ASSERT_TRUE(
      client.WaitFor(kPrefix + "/2/PV2:0", kMessageMs, &r, [](const Received& m) { return m.payload != "null"; }));
  before = client.All(device2).size();
  sim.Signal(SIGUSR1);
  EXPECT_TRUE(sees(device2, "false", before)) << "silent again";
  EXPECT_EQ(client.All(kPrefix + "/1/link").back().payload, "true");
}

TEST_F(Gateway, AfterASessionTheNextOutageIsRetriedAtTheShortestWaitAgain) {
  // The broker is down but reachable (each connection closed at once): the gateway waits 1 s,
  // 2 s, 4 s, ... between its attempts.
  const int port = broker_.Port();
  broker_.Stop();
  testmqtt::AttemptCounter down;
  ASSERT_TRUE(down.Start(port));
  ASSERT_TRUE(bench_.Start("bench", BenchArgs(broker_.Url(), {})));
  const auto outage = down.WaitFor(4, 4 * kConnectMs);
  ASSERT_EQ(outage.size(), 4u) << bench_.Errors();
  auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  const auto grown = ms(outage[3] - outage[2]);
  EXPECT_GT(grown, ms(outage[1] - outage[0])) << "the wait grew";
  down.Stop();

  // A session, then the broker goes again.
  ASSERT_TRUE(broker_.Restart());
  ASSERT_TRUE(bench_.WaitForErrorLine("mqtt: connected", 2 * kConnectMs, nullptr)) << bench_.Errors();
  broker_.Stop();
  const auto lost = testmqtt::AttemptCounter::Clock::now();
  testmqtt::AttemptCounter again;
  ASSERT_TRUE(again.Start(port));
  const auto retried = again.WaitFor(1, 4 * kConnectMs);
  ASSERT_EQ(retried.size(), 1u) << bench_.Errors();
  EXPECT_LT(ms(retried[0] - lost), grown) << "the first retry comes sooner than the wait the last outage had grown to";
  EXPECT_TRUE(bench_.Running());
}

#ifdef KALVERA_GATEWAY
// The gateway's own, on the case's broker.
class MqttOfTheGateway : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(broker_.Start()); }
  testproc::Services Services() const {
    testproc::Services services;
    services.mqtt = broker_.Url();
    return services;
  }
  // The client subscribed to everything, then the gateway started with discovery on.
  bool StartWithDiscovery(MqttProbe& client) {
    if (!client.Connect(broker_.Port(), "#")) return false;
    testproc::Services services = Services();
    services.discovery = true;
    return program_.Start(services);
  }

  Broker broker_;
  testproc::ServedProgram program_{testproc::Program::kGateway};
};

TEST_F(MqttOfTheGateway, AReloadKeepsEachLinesConnectionAndARemovedLineGoesOffline) {
  MqttProbe client;
  ASSERT_TRUE(StartWithDiscovery(client));
  ASSERT_TRUE(client.WaitFor(LastConfig("kalvera_2fsouth"), kMessageMs, nullptr));
  ASSERT_TRUE(client.WaitFor("kalvera/south/2/PV2:0", kMessageMs, nullptr));

  // South polls two tags of device 1 from now on: the topics of the other tags and devices are
  // emptied, its discovery entries follow, and neither line's connection starts again.
  ASSERT_TRUE(program_.Reload([](nlohmann::json& c) { c["lines"][1]["tags"] = {"PV1:0", "PARM1:0"}; }));
  for (const char* gone : {"kalvera/south/2/PV2:0", "kalvera/south/2/PV2:0/json", "kalvera/south/3/MV3:0/link",
                           "kalvera/south/3/counters", "kalvera/south/2/link"}) {
    EXPECT_TRUE(client.WaitFor(gone, kMessageMs, nullptr, [](const Received& m) { return m.payload.empty(); }))
        << gone << " is left on the broker";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the entries go out a round later
  size_t north = 0, south = 0;
  for (const auto& [topic, payload] : KeptConfigs(broker_.Port())) {
    if (payload.empty()) continue;
    north += topic.find("/kalvera_2fnorth/") != std::string::npos;
    south += topic.find("/kalvera_2fsouth/") != std::string::npos;
  }
  EXPECT_EQ(north, 22u + 3 * 8);
  EXPECT_EQ(south, 2u + 8) << "two tags and the counters of device 1, which alone is polled now";
  for (const std::string line : {"north", "south"}) {
    EXPECT_EQ(program_.Said("mqtt: line " + line + ": connected"), 1u) << line << "'s connection went on";
    for (const Received& m : client.All("kalvera/" + line + "/availability")) EXPECT_EQ(m.payload, "online") << line;
  }

  // South is removed: its connection says offline and ends; north's goes on.
  ASSERT_TRUE(program_.Reload([](nlohmann::json& c) { c["lines"].erase(1); }));
  EXPECT_TRUE(client.WaitFor("kalvera/south/availability", kMessageMs, nullptr,
                             [](const Received& m) { return m.payload == "offline"; }));
  MqttProbe late;
  ASSERT_TRUE(late.Connect(broker_.Port(), "kalvera/+/availability"));
  Received r;
  ASSERT_TRUE(late.WaitFor("kalvera/south/availability", kMessageMs, &r));
  EXPECT_EQ(r.payload, "offline") << "kept for whoever comes later";
  ASSERT_TRUE(late.WaitFor("kalvera/north/availability", kMessageMs, &r));
  EXPECT_EQ(r.payload, "online");
  EXPECT_EQ(program_.Said("mqtt: line north: connected"), 1u);
}

// A tag given a name, unit, scale and decimals in the file: its value topic and discovery entry
// show it so, its JSON keeps the raw value beside; the other line's same tag stays as it was.
TEST_F(MqttOfTheGateway, APresentedTagPublishesItsShownValueWithItsUnitAndNameBesideTheRawOne) {
  MqttProbe client;
  ASSERT_TRUE(StartWithDiscovery(client));
  ASSERT_TRUE(client.WaitFor("kalvera/south/1/PARM1:0", kMessageMs, nullptr));
  ASSERT_TRUE(program_.Reload([](nlohmann::json& c) {
    c["lines"][1]["tags"] = {
        {{"address", "PARM1:0"}, {"name", "setpoint"}, {"unit", "°C"}, {"scale", 0.1}, {"decimals", 1}}, "PV1:0"};
  }));
  const auto shown = [](const Received& m) { return m.payload == "30.0"; };
  EXPECT_TRUE(client.WaitFor("kalvera/south/1/PARM1:0", kMessageMs, nullptr, shown)) << "raw 300, shown in tenths";
  Received r;
  ASSERT_TRUE(client.WaitFor("kalvera/south/1/PARM1:0/json", kMessageMs, &r,
                             [](const Received& m) { return Json(m).contains("shown"); }));
  const nlohmann::json json = Json(r);
  EXPECT_EQ(json["value"], 300);
  EXPECT_DOUBLE_EQ(json["shown"].get<double>(), 30.0);
  EXPECT_EQ(json["unit"], "°C");
  EXPECT_EQ(json["name"], "setpoint");
  const std::string entry = "homeassistant/sensor/kalvera_2fsouth/1_2fPARM1_3a0/config";
  ASSERT_TRUE(
      client.WaitFor(entry, kMessageMs, &r, [](const Received& m) { return Json(m).value("name", "") == "setpoint"; }));
  EXPECT_EQ(Json(r)["unit_of_measurement"], "°C");

  for (const Received& m : client.All("kalvera/north/1/PARM1:0")) EXPECT_EQ(m.payload, "300");
  ASSERT_TRUE(client.WaitFor("kalvera/north/1/PARM1:0/json", kMessageMs, &r));
  EXPECT_FALSE(Json(r).contains("shown"));
}

TEST_F(MqttOfTheGateway, TheHeartbeatPublishesEveryTopicAgain) {
  testproc::Services services = Services();
  services.heartbeat_s = 1;
  ASSERT_TRUE(program_.Start(services));
  MqttProbe client;
  ASSERT_TRUE(client.Connect(broker_.Port(), "kalvera/#"));
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  // Links that never change come again with every heartbeat, live.
  for (const char* topic : {"kalvera/north/1/PV1:0/link", "kalvera/south/3/link", "kalvera/south/channel/link",
                            "kalvera/north/channel/COMMLINK"}) {
    size_t live = 0;
    for (const Received& m : client.All(topic)) live += !m.retained;
    EXPECT_GE(live, 2u) << topic;
  }
}

TEST_F(MqttOfTheGateway, EachLineConnectsUnderItsOwnClientIdWithTheClientCertificate) {
  testmqtt::TlsFiles tls;
  ASSERT_TRUE(testmqtt::MakeTlsFiles(&tls)) << "openssl could not make the test's certificates";
  Broker broker;
  ASSERT_TRUE(broker.Start("", "", &tls, true));
  testproc::Services services;
  services.mqtt = "mqtts://127.0.0.1:" + std::to_string(broker.Port());
  services.more_mqtt = {
      {"caFile", tls.ca}, {"certFile", tls.client_cert}, {"keyFile", tls.client_key}, {"clientId", "gw-7"}};
  ASSERT_TRUE(program_.Start(services));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the broker's notices
  for (const std::string id : {"gw-7-north", "gw-7-south"})
    EXPECT_NE(broker.Log().find(" as " + id + " "), std::string::npos) << broker.Log();

  // Without the certificate the broker takes neither line.
  testproc::ServedProgram without(testproc::Program::kGateway);
  services.more_mqtt = {{"caFile", tls.ca}};
  services.wait_for_mqtt = false;
  ASSERT_TRUE(without.Start(services));
  EXPECT_TRUE(without.Process().WaitForErrorLine("mqtt: line north: ", kConnectMs, nullptr));
  EXPECT_FALSE(without.Process().WaitForErrorLine(": connected", 2000, nullptr)) << without.Process().Errors();
}
#endif

TEST(GatewayOptions, BadOptionsEndWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"--mqtt", "http://127.0.0.1"}, {}, "is not mqtt://HOST[:PORT]"},
      {{"--mqtt", "mqtt://user:pw@127.0.0.1"}, {}, "carries no user or password"},
      {{"--mqtt", "mqtt://127.0.0.1", "--mqtt-ca", "/etc/ssl/certs/ca-certificates.crt"},
       {},
       "needs an mqtts:// broker"},
      {{"--mqtt", "mqtt://127.0.0.1", "--mqtt-prefix", "a/+/b"}, {}, "--mqtt-prefix"},
      {{"--mqtt", "mqtt://127.0.0.1", "--mqtt-user", "u", "--mqtt-password-file", "/nonexistent/pw"},
       {},
       "/nonexistent/pw"},
      {{"--mqtt", "mqtt://127.0.0.1"}, {"KALVERA_MQTT_PASSWORD=pw-Zq7"}, "needs --mqtt-user"},
      {{"--mqtt", "mqtt://192.0.2.1", "--mqtt-user", "u"}, {"KALVERA_MQTT_PASSWORD=pw-Zq7"}, "only over mqtts://"},
  };
  for (const Case& c : cases) {
    ChildProcess bench;
    ASSERT_TRUE(bench.Start("bench", Bench(c.args), c.env));
    EXPECT_EQ(bench.Wait(kConnectMs), 2) << c.says;
    const std::string errors = bench.Errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Zq7"), std::string::npos) << "the password is never shown: " << errors;
  }
}

INSTANTIATE_TEST_SUITE_P(Program, MqttOfEachLine, testing::ValuesIn(testproc::BuiltPrograms()), NameOf);

}  // namespace
