// The built kalvera-bench with --mqtt against a real mosquitto broker of each case's own,
// polling its three simulated controllers: what it publishes and keeps, its last will, writes
// and refused writes on the set topics, reconnection, the login, discovery, and bad options.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <fstream>
#include <regex>

#include "Broker.h"
#include "ChildProcess.h"
#include "MqttProbe.h"

namespace {

using testmqtt::Broker;
using testmqtt::MqttProbe;
using testmqtt::Received;
using testproc::ChildProcess;

constexpr int kConnectMs = 15000;  // the bench host's channel start and its first connection
constexpr int kMessageMs = 10000;
constexpr int kWriteMs = 15000;  // a write and its read-back: a few rounds
const std::string kPrefix = "kalvera/sim";

std::vector<std::string> BenchArgs(const std::string& url, std::vector<std::string> more) {
  std::vector<std::string> args = {KALVERA_BENCH, "--mqtt", url};
  args.insert(args.end(), more.begin(), more.end());
  return args;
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

TEST_F(Gateway, PublishesEveryTagRetainedWithItsTimeThenTheChanges) {
  MqttProbe early;
  ASSERT_TRUE(early.Connect(broker_.Port(), kPrefix + "/channel/state"));
  StartBench(&bench_, broker_);
  ASSERT_TRUE(early.WaitFor(kPrefix + "/channel/state", kMessageMs, nullptr))
      << "the tags go out first, then the counters";
  MqttProbe late;  // connects after the first publication: it sees what the broker retained
  ASSERT_TRUE(late.Connect(broker_.Port(), kPrefix + "/#"));
  Received r;
  for (int slot = 1; slot <= 3; ++slot) {
    const std::string n = std::to_string(slot);
    for (const std::string kind : {"PV", "SVR", "ALARM", "PARM", "Q_SUM", "MV"}) {
      const std::string topic = kPrefix + "/" + n + "/" + kind + n + ":0";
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
    ASSERT_TRUE(late.WaitFor(kPrefix + "/" + n + "/DEVICELINK" + n + ":/link", kMessageMs, &r));
    EXPECT_EQ(r.payload, "true");
    ASSERT_TRUE(late.WaitFor(kPrefix + "/" + n + "/counters", kMessageMs, &r));
    const nlohmann::json counters = Json(r);
    EXPECT_EQ(counters["address"], slot) << r.payload;
    EXPECT_GT(counters.value("requests", 0), 0) << r.payload;
    EXPECT_GT(counters.value("good", 0), 0) << r.payload;
  }
  ASSERT_TRUE(late.WaitFor(kPrefix + "/channel/COMMLINK", kMessageMs, &r));
  EXPECT_EQ(r.payload, "true");
  ASSERT_TRUE(late.WaitFor(kPrefix + "/channel/state", kMessageMs, &r));
  EXPECT_EQ(Json(r)["commLink"], true);
  ASSERT_TRUE(late.WaitFor(kPrefix + "/availability", kMessageMs, &r));
  EXPECT_EQ(r.payload, "online");
  EXPECT_TRUE(r.retained);
  EXPECT_EQ(r.qos, 1);

  // The simulated process moves: new values arrive as they change, not retained (live).
  const std::string pv = kPrefix + "/1/PV1:0";
  const std::string first = late.All(pv).front().payload;
  EXPECT_TRUE(late.WaitFor(pv, kMessageMs, &r, [&](const Received& m) { return !m.retained && m.payload != first; }))
      << "PV1:0 stayed at " << first;
  EXPECT_TRUE(late.WaitFor(kPrefix + "/1/counters", kMessageMs, &r, [](const Received& m) { return !m.retained; }))
      << "the counters come again every few seconds";
}

TEST_F(Gateway, LastWillOrGoodbyeSaysOffline) {
  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal == SIGKILL ? "killed" : "stopped");
    ChildProcess bench;
    MqttProbe watcher;
    ASSERT_TRUE(watcher.Connect(broker_.Port(), kPrefix + "/availability"));
    StartBench(&bench, broker_);
    ASSERT_TRUE(watcher.WaitFor(kPrefix + "/availability", kMessageMs, nullptr,
                                [](const Received& m) { return m.payload == "online"; }));
    bench.Signal(signal);
    EXPECT_GE(bench.Wait(kMessageMs), 0);
    EXPECT_TRUE(watcher.WaitFor(kPrefix + "/availability", kMessageMs, nullptr,
                                [](const Received& m) { return m.payload == "offline" && !m.retained; }));
    MqttProbe late;
    ASSERT_TRUE(late.Connect(broker_.Port(), kPrefix + "/availability"));
    Received r;
    ASSERT_TRUE(late.WaitFor(kPrefix + "/availability", kMessageMs, &r));
    EXPECT_EQ(r.payload, "offline") << "kept for whoever comes later";
  }
}

TEST_F(Gateway, ParameterWriteIsConfirmedByReadBack) {
  MqttProbe client;
  ASSERT_TRUE(client.Connect(broker_.Port(), kPrefix + "/#"));
  StartBench(&bench_, broker_, {"--allow-writes"});
  ASSERT_TRUE(SeesOnline(&client));
  ASSERT_TRUE(client.Publish(kPrefix + "/1/PARM1:0/set", "350", 1));
  Received r;
  ASSERT_TRUE(client.WaitFor(kPrefix + "/1/PARM1:0/set/result", kWriteMs, &r)) << bench_.Errors();
  const nlohmann::json result = Json(r);
  EXPECT_EQ(result["ok"], true) << r.payload;
  EXPECT_EQ(result["readBack"], "350") << r.payload;
  EXPECT_EQ(result["tag"], "PARM1:0") << r.payload;
  EXPECT_FALSE(r.retained);
  EXPECT_EQ(r.qos, 1) << "answers to writes go at least once";
  EXPECT_TRUE(client.WaitFor(kPrefix + "/1/PARM1:0", kMessageMs, nullptr,
                             [](const Received& m) { return m.payload == "350"; }));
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

TEST_F(Gateway, WritesAreRefusedUnlessAllowed) {
  MqttProbe client;
  ASSERT_TRUE(client.Connect(broker_.Port(), kPrefix + "/#"));
  StartBench(&bench_, broker_);
  ASSERT_TRUE(SeesOnline(&client));
  ASSERT_TRUE(client.Publish(kPrefix + "/1/PARM1:0/set", "350", 1));
  Received r;
  ASSERT_TRUE(client.WaitFor(kPrefix + "/1/PARM1:0/set/result", kWriteMs, &r));
  EXPECT_EQ(Json(r)["ok"], false);
  EXPECT_NE(r.payload.find("--allow-writes"), std::string::npos) << r.payload;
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
    bench.Signal(SIGTERM);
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
  ASSERT_TRUE(trusted.Start("trusted", {KALVERA_BENCH, "--mqtt", url, "--mqtt-ca", tls.ca}));
  EXPECT_TRUE(trusted.WaitForErrorLine("mqtt: connected", kConnectMs, nullptr)) << trusted.Errors();

  ChildProcess unknown;  // the system's authorities do not know the test's one
  ASSERT_TRUE(unknown.Start("unknown", {KALVERA_BENCH, "--mqtt", url}));
  EXPECT_TRUE(unknown.WaitForErrorLine("not reached", kConnectMs, nullptr)) << unknown.Errors();
  EXPECT_FALSE(unknown.WaitForErrorLine("mqtt: connected", 2000, nullptr)) << unknown.Errors();

  ChildProcess plain;  // mqtt:// to a TLS listener gets nowhere either
  ASSERT_TRUE(plain.Start("plain", {KALVERA_BENCH, "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.Port())}));
  EXPECT_FALSE(plain.WaitForErrorLine("mqtt: connected", 3000, nullptr)) << plain.Errors();
}

TEST_F(Gateway, DiscoveryListsEveryTagAsAnEntity) {
  MqttProbe client;
  ASSERT_TRUE(client.Connect(broker_.Port(), "homeassistant/#"));
  StartBench(&bench_, broker_, {"--ha-discovery", "--allow-writes"});
  Received r;
  ASSERT_TRUE(client.WaitFor("homeassistant/sensor/kalvera_sim/pv1_0/config", kMessageMs, &r));
  const nlohmann::json pv = Json(r);
  EXPECT_EQ(pv["state_topic"], kPrefix + "/1/PV1:0");
  EXPECT_EQ(pv["availability_topic"], kPrefix + "/availability");
  ASSERT_TRUE(client.WaitFor("homeassistant/number/kalvera_sim/parm2_0/config", kMessageMs, &r));
  EXPECT_EQ(Json(r)["command_topic"], kPrefix + "/2/PARM2:0/set");
  ASSERT_TRUE(client.WaitFor("homeassistant/binary_sensor/kalvera_sim/commlink/config", kMessageMs, &r));
  EXPECT_EQ(client.Topics().size(), 22u) << "one configuration per polled tag";
  MqttProbe late;
  ASSERT_TRUE(late.Connect(broker_.Port(), "homeassistant/#"));
  ASSERT_TRUE(late.WaitFor("homeassistant/sensor/kalvera_sim/pv1_0/config", kMessageMs, &r));
  EXPECT_TRUE(r.retained) << "front ends that start later find them too";
}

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
    std::vector<std::string> args = {KALVERA_BENCH};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(bench.Start("bench", args, c.env));
    EXPECT_EQ(bench.Wait(kConnectMs), 2) << c.says;
    const std::string errors = bench.Errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Zq7"), std::string::npos) << "the password is never shown: " << errors;
  }
}

}  // namespace
