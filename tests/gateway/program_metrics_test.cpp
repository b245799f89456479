// The built kalvera-gateway's figures as a metrics system takes them: a real Prometheus server
// (Debian's) scrapes /metrics every second and answers a query for a device's counter; a line
// whose recorder cannot write polls on, with one error line and the failure in its figures.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "gateway_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// The first sample of an instant query's answer, as a number; none while it has none.
std::optional<double> Query(httplib::Client& prometheus, const std::string& query, std::string* answer) {
  // Passing the query as Params lets the library encode the braces, quotes and spaces of PromQL
  // for the URL.
  const httplib::Result r = prometheus.Get("/api/v1/query", httplib::Params{{"query", query}}, httplib::Headers{});
  // The answer is left untouched on a failed request, so a failure message shows the last body
  // that did arrive.
  if (!r || r->status != 200) return std::nullopt;
  *answer = r->body;
  // With exceptions turned off, a body that is not JSON comes back as a discarded value and counts
  // as no sample.
  const nlohmann::json doc = nlohmann::json::parse(r->body, nullptr, false);
  if (doc.is_discarded() || doc.value("status", "") != "success") return std::nullopt;
  const nlohmann::json& result = doc["data"]["result"];
  // A query that matches no series is still a success with an empty result, the normal state
  // before the first scrape has been stored.
  if (!result.is_array() || result.empty()) return std::nullopt;
  // Prometheus gives a sample as a pair of timestamp and value, the value as a string, hence index
  // 1 and stod.
  return std::stod(result[0]["value"][1].get<std::string>());
}

// Waits until the query answers a sample for which `good` holds, at most `limit_s`.
template <class Good>
bool QueryUntil(httplib::Client& prometheus, const std::string& query, Good good, std::string* answer,
                int limit_s = 90) {
  const auto deadline = Clock::now() + std::chrono::seconds(limit_s);
  while (Clock::now() < deadline) {
    const std::optional<double> value = Query(prometheus, query, answer);
    // No sample and a sample that does not satisfy the condition are treated alike: both are asked
    // for again until the deadline.
    if (value && good(*value)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

TEST(GatewayPrometheus, APrometheusServerScrapesTheGatewayAndAnswersForADevicesCounter) {
  gwtest::SimulatedLine north({1, 2}), south({1});
  const std::string dir = gwtest::CaseDir();
  const int metrics_port = testproc::FreeLoopbackPort();
  const nlohmann::json named = {{"address", "PV1:0"}, {"name", "oven \"A\" \\ 1"}, {"unit", "°C"}, {"scale", 0.1}};
  const nlohmann::json config = {
      {"lines",
       {gwtest::LineObject("north", north.transport, {1, 2}, {}, {{"tags", {named, "PV2:0", "PARM2:25"}}}),
        gwtest::LineObject("south", south.transport, {1}, {"PV1:0"})}},
      {"metrics", {{"listen", "127.0.0.1:" + std::to_string(metrics_port)}}}};
  gwtest::WriteFile(dir + "gateway.json", config.dump());
  testproc::ChildProcess gateway;
  ASSERT_TRUE(gateway.Start("gateway", {KALVERA_GATEWAY, "--config", dir + "gateway.json"}));
  ASSERT_TRUE(gateway.WaitForErrorLine("info: metrics at http://127.0.0.1:" + std::to_string(metrics_port) + "/metrics",
                                       30000, nullptr))
      << gateway.Errors();
  // Both waits come before Prometheus starts, so its first scrapes find a listening gateway with
  // line north already polled.
  ASSERT_TRUE(gateway.WaitForErrorLine("info: line north: up", 30000, nullptr)) << gateway.Errors();

  const int prometheus_port = testproc::FreeLoopbackPort();
  // One second replaces the default interval of a minute, which would use up most of the wait.
  // Prometheus refuses a timeout longer than the interval, so both are set.
  gwtest::WriteFile(dir + "prometheus.yml",
                    "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                    "scrape_configs:\n  - job_name: kalvera\n    static_configs:\n      - targets: ['127.0.0.1:" +
                        std::to_string(metrics_port) + "']\n");
  testproc::ChildProcess prometheus;
  ASSERT_TRUE(prometheus.Start("prometheus", {KALVERA_PROMETHEUS, "--config.file=" + dir + "prometheus.yml",
                                              "--storage.tsdb.path=" + dir + "tsdb",
                                              "--web.listen-address=127.0.0.1:" + std::to_string(prometheus_port)}));
  httplib::Client client("127.0.0.1", prometheus_port);
  client.set_read_timeout(10, 0);
  // Shared by the queries below; each one overwrites it, so it always belongs to the latest query
  // that got a reply.
  std::string answer;
  // The scrape succeeded (a text Prometheus cannot parse makes "up" 0), then the counter.
  ASSERT_TRUE(QueryUntil(
      client, "up{job=\"kalvera\"}", [](double v) { return v == 1; }, &answer))
      << answer << "\n"
      << prometheus.Errors();
  EXPECT_TRUE(QueryUntil(
      client, "kalvera_device_requests_total{line=\"north\",slot=\"2\",address=\"2\"}", [](double v) { return v > 0; },
      &answer))
      << answer;
  // Its good replies grow from scrape to scrape.
  EXPECT_TRUE(QueryUntil(
      client, "increase(kalvera_device_good_replies_total{line=\"south\",slot=\"1\"}[10s])",
      [](double v) { return v > 0; }, &answer))
      << answer;
  // A label value with quotes and a backslash comes back as it was written.
  EXPECT_TRUE(QueryUntil(
      client, "kalvera_tag_value{line=\"north\",name=\"oven \\\"A\\\" \\\\ 1\",unit=\"°C\"}",
      [](double v) { return v != 0; }, &answer))
      << answer;
  EXPECT_TRUE(QueryUntil(
      client, "kalvera_line_round_seconds_count{line=\"north\"}", [](double v) { return v > 0; }, &answer))
      << answer;
  EXPECT_TRUE(QueryUntil(
      client, "kalvera_build_info", [](double v) { return v == 1; }, &answer))
      << answer;
  // The body is still the one of the build info query just above, so the label is looked for in
  // that sample.
  EXPECT_NE(answer.find("\"version\":\""), std::string::npos) << answer;

  gateway.Signal(SIGTERM);
  // The gateway must end in order on SIGTERM, with code 0. The exit code of Prometheus is not
  // judged; it is only waited for.
  EXPECT_EQ(gateway.Wait(30000), 0) << gateway.Errors();
  prometheus.Signal(SIGTERM);
  prometheus.Wait(30000);
}

template <class Done>
bool WaitUntil(Done done, int limit_s = 30) {
  // The condition is tested before the deadline, so it runs at least once, and a slow last try can
  // still succeed after the limit.
  const auto deadline = Clock::now() + std::chrono::seconds(limit_s);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// The figures as one GET /metrics gives them: each sample by its series.
std::map<std::string, double> Scrape(int port) {
  httplib::Client client("127.0.0.1", port);
  std::map<std::string, double> samples;
  const httplib::Result r = client.Get("/metrics");
  // A failed request gives an empty map and no test failure, which lets the callers simply try
  // again.
  if (!r || r->status != 200) return samples;
  std::istringstream in(r->body);
  for (std::string line; std::getline(in, line);) {
    // The value follows the last space, because label values may contain spaces themselves. A line
    // such as kalvera_line_up{line="north"} 1 becomes that series, labels included, with the value
    // 1.
    const size_t space = line.rfind(' ');
    if (line.empty() || line[0] == '#' || space == std::string::npos) continue;
    samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return samples;
}

TEST(GatewayRecorder, ARecorderThatCannotWriteIsOneErrorLineTheLinePollsOnAndItsFiguresShowIt) {
  gwtest::SimulatedLine north({1});
  const std::string dir = gwtest::CaseDir();
  // A regular file in the place of a parent directory makes the creation fail for every user, even
  // root, whom missing permissions would not stop.
  gwtest::WriteFile(dir + "blocked", "a file where the recorder's directory should be\n");
  const int port = testproc::FreeLoopbackPort();
  const nlohmann::json config = {{"statusEvery", 1},
                                 {"lines", {gwtest::LineObject("north", north.transport, {1}, {"PV1:0"})}},
                                 {"metrics", {{"listen", "127.0.0.1:" + std::to_string(port)}}},
                                 {"recorder", {{"directory", "blocked/records"}}}};
  gwtest::WriteFile(dir + "gateway.json", config.dump());
  testproc::ChildProcess gateway;
  ASSERT_TRUE(gateway.Start("gateway", {KALVERA_GATEWAY, "--config", dir + "gateway.json"}));
  std::string failed;
  // The matching line is handed back in failed, so that the path it names can be checked.
  ASSERT_TRUE(gateway.WaitForErrorLine("error: line north: recorder: ", 30000, &failed)) << gateway.Errors();
  EXPECT_NE(failed.find(dir + "blocked/records: cannot be created"), std::string::npos) << failed;
  // The line polls on: its rounds go on growing, the failure in its figures.
  std::map<std::string, double> first, later;
  // A first figure is needed for comparison; the series must be present, whatever its value.
  ASSERT_TRUE(WaitUntil([&] {
    first = Scrape(port);
    return first.count("kalvera_line_round_seconds_count{line=\"north\"}") > 0;
  }));
  // The rounds must have grown past the first scrape and at least two rows must be lost, so the
  // recorder has failed repeatedly by the time the error lines are counted. After a failed scrape
  // operator[] supplies 0 for both, which keeps the condition false and the wait going.
  ASSERT_TRUE(WaitUntil([&] {
    later = Scrape(port);
    return later["kalvera_line_round_seconds_count{line=\"north\"}"] >
               first["kalvera_line_round_seconds_count{line=\"north\"}"] &&
           later["kalvera_recorder_lost_rows_total{line=\"north\"}"] >= 2;
  })) << gateway.Errors();
  EXPECT_EQ(later["kalvera_recorder_up{line=\"north\"}"], 0);
  EXPECT_EQ(later["kalvera_recorder_rows_total{line=\"north\"}"], 0);
  EXPECT_EQ(later["kalvera_line_up{line=\"north\"}"], 1);
  // Awaited before SIGTERM, so that the run is not ended before a status line has told of the
  // recorder.
  EXPECT_TRUE(gateway.WaitForErrorLine("; the recorder cannot write (", 30000, nullptr)) << gateway.Errors();
  gateway.Signal(SIGTERM);
  EXPECT_EQ(gateway.Wait(30000), 0);
  // Taken after the process has ended, so the count covers the whole run, its shutdown included.
  const std::string log = gateway.Errors();
  size_t errors = 0;
  for (size_t at = log.find("error: "); at != std::string::npos; at = log.find("error: ", at + 1)) ++errors;
  EXPECT_EQ(errors, 1u) << log;
  // The status line must say "up" and name the lost rows at once: the recorder's trouble does not
  // make the line count as down. The pattern accepts "1 row" as well as several.
  EXPECT_TRUE(std::regex_search(log, std::regex("info: line north: up, .*; the recorder cannot write \\([0-9]+ rows? "
                                                "not recorded\\)")))
      << log;
}

}  // namespace
