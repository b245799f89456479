// The gateway's services in-process over the real driver, kernel and simulated instruments: the
// web view and the Modbus server follow each new configuration without a restart while clients
// read a line that is kept all along and write to one that comes.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include <modbus/modbus.h>

#include "Gateway.h"
#include "GatewayServices.h"
#include "gateway_fixture.h"
#include "in_process.h"

namespace {

using namespace gateway;
using gwtest::WaitUntil;

nlohmann::json Document(const std::vector<nlohmann::json>& lines) {
  return {{"lines", lines},
          {"web", {{"listen", "127.0.0.1:0"}, {"allowWrites", true}}},
          {"modbus", {{"listen", "127.0.0.1:0"}}}};
}

// The status of GET `path`, 0 without an answer.
int StatusOf(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);
  const auto res = client.Get(path.c_str());
  return res ? res->status : 0;
}

TEST(GatewayServices, FollowTheLinesOfEachReloadWhileClientsReadAKeptLine) {
  gwtest::SimulatedLine north({1, 2}), south({1}), east({1});
  const nlohmann::json kept = gwtest::LineObject("north", north.transport, {1, 2}, {"PV1:0", "PV2:0"});
  Log log;
  Gateway gateway(&log);
  GatewayServices services(gateway, &log);
  auto apply = [&](const nlohmann::json& doc) {
    const GatewayConfig config = gwtest::ConfigOf(doc);
    gateway.Apply(config);
    return services.Apply(config);
  };
  ASSERT_TRUE(apply(Document({kept, gwtest::LineObject("south", south.transport, {1}, {"PV1:0"})})));
  ASSERT_TRUE(WaitUntil([&] { return gateway.Find("north")->View().up && gateway.Find("south")->View().up; }));
  const int web = services.WebPort(), modbus = services.ModbusPort();
  ASSERT_GT(web, 0);
  ASSERT_GT(modbus, 0);

  // North's state by the web view and its first device by Modbus (unit 1), all through the reloads.
  std::atomic<bool> reading{true};
  std::atomic<int> reads{0}, web_failures{0}, modbus_failures{0};
  std::thread reader([&] {
    modbus_t* client = modbus_new_tcp("127.0.0.1", modbus);
    ASSERT_EQ(modbus_connect(client), 0);
    modbus_set_slave(client, 1);
    while (reading) {
      uint16_t pv = 0;
      if (StatusOf(web, "/api/state?line=north") != 200) ++web_failures;
      if (modbus_read_input_registers(client, 0, 1, &pv) != 1) ++modbus_failures;
      ++reads;
    }
    modbus_close(client);
    modbus_free(client);
  });

  // South's tags change; then south goes and east comes in its place (line 1: units 33 on).
  ASSERT_TRUE(apply(Document({kept, gwtest::LineObject("south", south.transport, {1}, {"PV1:0", "PARM1:0"})})));
  ASSERT_TRUE(WaitUntil([&] { return gateway.Find("south")->View().up; }));
  ASSERT_TRUE(apply(Document({kept, gwtest::LineObject("east", east.transport, {1}, {"PV1:0", "PARM1:0"})})));
  ASSERT_TRUE(WaitUntil([&] { return StatusOf(web, "/api/state?line=east") == 200; }));
  const int before = reads;
  ASSERT_TRUE(WaitUntil([&] { return reads > before + 5; }));
  reading = false;
  reader.join();

  EXPECT_GT(reads, 10);
  EXPECT_EQ(web_failures, 0) << "the kept line was served by the web view all along";
  EXPECT_EQ(modbus_failures, 0) << "and by the Modbus server, on one connection";
  EXPECT_EQ(services.WebPort(), web);
  EXPECT_EQ(services.ModbusPort(), modbus);
  EXPECT_EQ(StatusOf(web, "/api/state?line=south"), 404);

  // The line that came takes writes through the web view, and its unit answers.
  httplib::Client client("127.0.0.1", web);
  client.set_read_timeout(30, 0);
  const auto wrote =
      client.Post("/api/write", R"({"line": "east", "tag": "PARM1:0", "value": "345"})", "application/json");
  ASSERT_TRUE(wrote);
  EXPECT_EQ(wrote->status, 200) << wrote->body;
  modbus_t* unit = modbus_new_tcp("127.0.0.1", modbus);
  ASSERT_EQ(modbus_connect(unit), 0);
  modbus_set_slave(unit, 33);
  uint16_t parameter = 0;
  EXPECT_EQ(modbus_read_registers(unit, 0, 1, &parameter), 1) << modbus_strerror(errno);
  EXPECT_EQ(parameter, 345);
  modbus_close(unit);
  modbus_free(unit);
  services.StopAll();
}

TEST(GatewayServices, AServiceWhoseSectionChangesStartsAgainAndOneLeftOutStops) {
  gwtest::SimulatedLine north({1});
  const nlohmann::json line = gwtest::LineObject("north", north.transport, {1}, {"PV1:0"});
  Log log;
  Gateway gateway(&log);
  GatewayServices services(gateway, &log);
  auto apply = [&](const nlohmann::json& doc) {
    const GatewayConfig config = gwtest::ConfigOf(doc);
    gateway.Apply(config);
    return services.Apply(config);
  };
  ASSERT_TRUE(apply(Document({line})));
  const int web = services.WebPort();
  nlohmann::json changed = Document({line});
  changed["web"]["allowWrites"] = false;
  ASSERT_TRUE(apply(changed));
  EXPECT_NE(services.WebPort(), 0);
  EXPECT_NE(services.WebPort(), web) << "a new listener on a port of the system's choice";
  EXPECT_EQ(StatusOf(web, "/api/state"), 0) << "the old one is closed";
  const int modbus = services.ModbusPort();
  changed.erase("modbus");
  ASSERT_TRUE(apply(changed));
  EXPECT_EQ(services.ModbusPort(), 0);
  EXPECT_EQ(StatusOf(services.WebPort(), "/api/state"), 200) << "the web view, unchanged, goes on";
  modbus_t* client = modbus_new_tcp("127.0.0.1", modbus);
  EXPECT_NE(modbus_connect(client), 0) << "nothing listens where the Modbus server was";
  modbus_free(client);
}

// The answer to GET `path`: its status, content type and body; status 0 without an answer.
struct Answer {
  int status = 0;
  std::string type, body;
};
Answer Get(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);
  const auto res = client.Get(path.c_str());
  if (!res) return {};
  return {res->status, res->get_header_value("Content-Type"), res->body};
}

TEST(GatewayServices, TheWebViewServesTheFiguresUnlessTheyHaveAListenerOfTheirOwn) {
  gwtest::SimulatedLine north({1});
  nlohmann::json doc = Document({gwtest::LineObject("north", north.transport, {1}, {"PV1:0"})});
  doc["metrics"] = nlohmann::json::object();
  Log log;
  Gateway gateway(&log);
  GatewayServices services(gateway, &log, "9.8.7");
  auto apply = [&](const nlohmann::json& d) {
    const GatewayConfig config = gwtest::ConfigOf(d);
    gateway.Apply(config);
    return services.Apply(config);
  };
  ASSERT_TRUE(apply(doc));
  ASSERT_TRUE(WaitUntil([&] { return gateway.Find("north")->View().up; }));
  ASSERT_TRUE(WaitUntil([&] {
    return Get(services.WebPort(), "/metrics").body.find("kalvera_line_up{line=\"north\"} 1") != std::string::npos;
  }));
  const Answer figures = Get(services.WebPort(), "/metrics");
  EXPECT_EQ(figures.status, 200);
  EXPECT_EQ(figures.type, "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_NE(figures.body.find("kalvera_build_info{version=\"9.8.7\"} 1"), std::string::npos) << figures.body;
  EXPECT_NE(figures.body.find("kalvera_device_good_replies_total{line=\"north\",slot=\"1\",address=\"1\"}"),
            std::string::npos)
      << figures.body;

  // The figures on a listener of their own: the web view, started again, no longer has them;
  // switched off, neither; back on the web view, there again.
  for (const auto& [metrics, served] : {std::pair<nlohmann::json, int>{{{"listen", "127.0.0.1:0"}}, 404},
                                        {{{"enabled", false}}, 404},
                                        {nlohmann::json::object(), 200}}) {
    doc["metrics"] = metrics;
    ASSERT_TRUE(apply(doc)) << metrics;
    EXPECT_EQ(Get(services.WebPort(), "/metrics").status, served) << metrics;
    EXPECT_EQ(Get(services.WebPort(), "/api/state").status, 200) << metrics;
  }
  services.StopAll();
}

}  // namespace
