// The figures' exposition: the text format's escaping, numbers and histograms, each counter
// under its own name, labels and units, the round times taken from the kernel's snapshots,
// and the endpoint on a listener of its own against bad and many clients.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "ChildProcess.h"
#include "Exposition.h"
#include "Metrics.h"
#include "MetricsServer.h"
#include "RoundTimes.h"
#include "gateway_fixture.h"
#include "in_process.h"

namespace {

using namespace gateway;

// A double quote is escaped in a label value, which stands between quotes, but not in a help text;
// backslash and line feed are escaped in both, and characters beyond ASCII pass unchanged.
TEST(Exposition, EscapesLabelValuesAndHelpTexts) {
  const struct {
    std::string in, label, help;
  } cases[] = {
      {"plain", "plain", "plain"},
      {"say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},
      {"back\\slash", "back\\\\slash", "back\\\\slash"},
      {"two\nlines", "two\\nlines", "two\\nlines"},
      {"°C, µs", "°C, µs", "°C, µs"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeLabelValue(c.in), c.label) << c.in;
    EXPECT_EQ(EscapeHelp(c.in), c.help) << c.in;
  }
}

// Sixteen digits of 1.0 / 3 are enough to read back the same double, while 0.1 stays short instead
// of showing its binary rounding.
TEST(Exposition, WritesNumbersSoThatTheyReadBackTheSame) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0, "0"},
               {1, "1"},
               {0.1, "0.1"},
               {-2.5, "-2.5"},
               {1.0 / 3, "0.3333333333333333"},
               {1e20, "1e+20"},
               {std::numeric_limits<double>::infinity(), "+Inf"},
               {-std::numeric_limits<double>::infinity(), "-Inf"},
               {std::nan(""), "NaN"}};
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.text;
  Exposition out;
  out.Family("big_total", Exposition::Type::kCounter, "A counter past 2^53.");
  // The largest 64-bit count has to go through as an integer: as a double it would round up to
  // 18446744073709551616.
  out.Sample({}, std::numeric_limits<uint64_t>::max());
  EXPECT_NE(out.Text().find("big_total 18446744073709551615\n"), std::string::npos) << out.Text();
}

TEST(Exposition, FamiliesHistogramsAndLabelsAsTheFormatWritesThem) {
  Exposition out;
  out.Family("x_requests_total", Exposition::Type::kCounter, "Requests.\nSent.");
  out.Sample({{"line", "a"}, {"slot", "1"}}, uint64_t{5});
  out.Sample({}, uint64_t{0});
  out.Family("x_round_seconds", Exposition::Type::kHistogram, "Rounds.");
  Buckets buckets;
  buckets.upper = {0.1, 1, 10};
  // Each count is that of its own bucket, while the text must show them added up: 1, then 1 + 0 =
  // 1, then 1 + 0 + 2 = 3, and with the 3 above the last edge 6, which is also the _count.
  buckets.counts = {1, 0, 2};
  buckets.above = 3;
  buckets.sum = 12.5;
  out.Histogram({{"line", "a\"b"}}, buckets);
  EXPECT_EQ(out.Text(),
            "# HELP x_requests_total Requests.\\nSent.\n"
            "# TYPE x_requests_total counter\n"
            "x_requests_total{line=\"a\",slot=\"1\"} 5\n"
            "x_requests_total 0\n"
            "# HELP x_round_seconds Rounds.\n"
            "# TYPE x_round_seconds histogram\n"
            "x_round_seconds_bucket{line=\"a\\\"b\",le=\"0.1\"} 1\n"
            "x_round_seconds_bucket{line=\"a\\\"b\",le=\"1\"} 1\n"
            "x_round_seconds_bucket{line=\"a\\\"b\",le=\"10\"} 3\n"
            "x_round_seconds_bucket{line=\"a\\\"b\",le=\"+Inf\"} 6\n"
            "x_round_seconds_sum{line=\"a\\\"b\"} 12.5\n"
            "x_round_seconds_count{line=\"a\\\"b\"} 6\n");
}

// `timed` is the channel's running total and `micros` the rounds still listed, the newest last;
// the list can be much shorter than the total, as with 2 against 200 below.
bench::Snapshot Rounds(int channel, uint64_t timed, std::vector<int64_t> micros) {
  bench::Snapshot s;
  s.channel = channel;
  s.rounds_timed = timed;
  s.round_micros = std::move(micros);
  return s;
}

// The new rounds are the growth of rounds_timed since the last look at the same channel, taken
// from the end of the list. From 3 to 5 two are new, 5000 and 1000000 µs, so the sum goes from
// 0.06 to 1.065 s. From 5 to 200 there would be 195, but just two are listed, which adds 0.08 s.
TEST(RoundTimes, TakesEachRoundOnceAcrossLooksAndChannelsStartedAnew) {
  RoundTimes times;
  const struct {
    const char* what;
    bench::Snapshot snapshot;
    uint64_t count;  // rounds taken so far
    double sum;      // their seconds
  } looks[] = {
      {"the first look takes what is listed", Rounds(3, 3, {10000, 20000, 30000}), 3, 0.06},
      {"the same look again takes nothing", Rounds(3, 3, {10000, 20000, 30000}), 3, 0.06},
      {"two more rounds: the last two listed", Rounds(3, 5, {20000, 30000, 5000, 1000000}), 5, 1.065},
      {"more rounds than listed: those listed", Rounds(3, 200, {40000, 40000}), 7, 1.145},
      {"a channel started anew counts from 0", Rounds(4, 1, {250000}), 8, 1.395},
      {"a line between channels lists nothing", Rounds(0, 0, {}), 8, 1.395},
  };
  // One RoundTimes goes through all looks, so a row's totals build on the rows before it and their
  // order matters.
  for (const auto& look : looks) {
    times.Take(look.snapshot);
    EXPECT_EQ(times.Count(), look.count) << look.what;
    EXPECT_NEAR(times.Histogram().sum, look.sum, 1e-9) << look.what;
  }
  // 5 ms, 10 ms (on the edge: in its bucket), 20, 30, 40, 40 ms, 250 ms, 1 s.
  const Buckets h = times.Histogram();
  // operator[] gives 0 for a missing key, so an edge absent from the histogram fails its
  // expectation below.
  std::map<double, uint64_t> by_edge;
  for (size_t i = 0; i < h.upper.size(); ++i) by_edge[h.upper[i]] = h.counts[i];
  EXPECT_EQ(by_edge[0.005], 1u);
  EXPECT_EQ(by_edge[0.01], 1u);
  EXPECT_EQ(by_edge[0.025], 1u);
  EXPECT_EQ(by_edge[0.05], 3u);
  EXPECT_EQ(by_edge[0.25], 1u);
  EXPECT_EQ(by_edge[1], 1u);
  EXPECT_EQ(h.above, 0u);
}

// The samples of an exposition by series ("name{labels}") and each family's type, checking on
// the way that every family is declared once, before its samples, and that its samples follow
// one another.
struct Parsed {
  std::map<std::string, double> samples;
  std::map<std::string, std::string> types;
};

// Goes line by line, with `family` holding the name from the latest # TYPE line, to which the
// samples after it must belong. A line that breaks the format is recorded as a test failure and
// the reading goes on, so the caller still gets the rest.
Parsed Parse(const std::string& text) {
  Parsed parsed;
  std::istringstream in(text);
  std::string family;
  // The label part runs greedily to the last closing brace before the value, so braces or spaces
  // inside a label value do not cut it short.
  const std::regex sample(R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{.*\})? (\S+)$)");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# HELP ", 0) == 0) continue;
    if (line.rfind("# TYPE ", 0) == 0) {
      std::istringstream words(line.substr(7));
      std::string type;
      words >> family >> type;
      EXPECT_EQ(parsed.types.count(family), 0u) << "declared twice: " << family;
      parsed.types[family] = type;
      continue;
    }
    std::smatch m;
    if (!std::regex_match(line, m, sample)) {
      ADD_FAILURE() << "not a sample: " << line;
      continue;
    }
    const std::string name = m[1];
    // A histogram's samples carry a suffix: kalvera_line_round_seconds_bucket belongs to
    // kalvera_line_round_seconds. Before the first # TYPE line the family is empty and no sample
    // can match.
    const bool of_family =
        name == family || (parsed.types[family] == "histogram" &&
                           (name == family + "_bucket" || name == family + "_sum" || name == family + "_count"));
    EXPECT_TRUE(of_family) << line << " follows the family " << family;
    const std::string value = m[3];
    // An unmatched label group gives an empty string, so a series without labels is keyed by its
    // name alone. The pattern takes any word as the value; std::stod throws on one that is no
    // number.
    parsed.samples[name + std::string(m[2])] = value == "+Inf" ? INFINITY : std::stod(value);
  }
  return parsed;
}

TEST(GatewayMetrics, EachFigureUnderItsNameLabelsAndUnit) {
  const nlohmann::json tags = {
      {{"address", "PV1:0"}, {"name", "oven \"A\"\\1\nnorth"}, {"unit", "°C"}, {"scale", 0.1}, {"offset", -40}},
      "PARM1:25",
      "ALARM1:0.3",
      "MV1:0"};
  // The tags go in through `more`, whose keys replace LineObject's own, because its `tags`
  // parameter takes plain strings and the first tag here is an object.
  const GatewayConfig config =
      gwtest::ConfigOf({{"lines", {gwtest::LineObject("north", "tcp:127.0.0.1:4001", {1}, {}, {{"tags", tags}})}}});
  ASSERT_EQ(config.lines.size(), 1u);
  // One fixed moment, with the exposition asked for as of 500 ms later, makes the ages exact: 250
  // ms + 500 ms = 0.75 s and 1500 ms + 500 ms = 2 s.
  const auto taken = std::chrono::steady_clock::now();
  auto observation = std::make_shared<Observation>();
  bench::Snapshot& s = observation->snapshot;
  observation->taken = taken;
  s.channel = 1;
  s.comm_link = true;
  s.writes_done = 12;
  s.writes_failed = 13;
  bench::DeviceState d;
  d.slot = 1;
  // The configuration has address 1 for this slot; the expected labels carry 7, so they must come
  // from the snapshot.
  d.address = 7;
  d.link = true;
  d.timeout_ms = 450;
  // Every counter a value of its own, so that none is shown under another's name.
  d.requests = 21;
  d.good = 2;
  // This counter and the four after it add up to the line's error total, 3 + 4 + 5 + 6 + 7 = 25;
  // retries, stray bytes and overlong replies stay out of it.
  d.timeouts = 3;
  d.checksumErrors = 4;
  d.shortReplies = 5;
  d.late = 6;
  d.lineDown = 7;
  d.retries = 8;
  d.stray_bytes = 9;
  d.overlong_replies = 10;
  s.devices = {d};
  const auto tag = [](const char* address, nlohmann::json value, std::optional<int64_t> age) {
    bench::TagState t;
    t.address = address;
    t.accepted = true;
    t.value = value;
    t.age_ms = age;
    return t;
  };
  s.tags = {tag("PV1:0", 650, 250), tag("PARM1:25", -3, 1500), tag("ALARM1:0.3", true, 0), tag("MV1:0", nullptr, {})};
  LineFigures figures;
  figures.view.state = LineView::State::kPolling;
  figures.view.up = true;
  figures.view.starts = 2;
  figures.latest = observation;
  RoundTimes rounds;
  // 100 ms lies on the edge 0.1 and 300 ms first fits under 0.5, so the added-up buckets read 1 at
  // 0.1, still 1 at 0.25 and 2 from 0.5 on; the sum is 0.4 s.
  rounds.Take(Rounds(1, 2, {100000, 300000}));
  figures.rounds = rounds.Histogram();
  // With an error text the recorder must show as down, yet its 40 rows and 3 lost ones are still
  // given.
  figures.recorder = RecorderState{"north-2026-01-01.csv", 40, 3, "disk full"};
  ProcessFigures process;
  process.resident_bytes = 1 << 20;

  const std::string text =
      MetricsText({{&config.lines[0], figures}}, "1.2.3", process, taken + std::chrono::milliseconds(500));
  const Parsed p = Parse(text);
  const std::string dev = R"({line="north",slot="1",address="7"})";
  const std::map<std::string, double> expected = {
      {"kalvera_build_info{version=\"1.2.3\"}", 1},
      {"process_resident_memory_bytes", 1 << 20},
      {"kalvera_line_up{line=\"north\"}", 1},
      {"kalvera_line_port_open{line=\"north\"}", 1},
      {"kalvera_line_starts_total{line=\"north\"}", 2},
      {"kalvera_line_errors_total{line=\"north\"}", 3 + 4 + 5 + 6 + 7},
      {"kalvera_line_writes_total{line=\"north\",result=\"done\"}", 12},
      {"kalvera_line_writes_total{line=\"north\",result=\"failed\"}", 13},
      {"kalvera_line_round_seconds_bucket{line=\"north\",le=\"0.1\"}", 1},
      {"kalvera_line_round_seconds_bucket{line=\"north\",le=\"0.25\"}", 1},
      {"kalvera_line_round_seconds_bucket{line=\"north\",le=\"0.5\"}", 2},
      {"kalvera_line_round_seconds_bucket{line=\"north\",le=\"+Inf\"}", 2},
      {"kalvera_line_round_seconds_sum{line=\"north\"}", 0.4},
      {"kalvera_line_round_seconds_count{line=\"north\"}", 2},
      {"kalvera_device_up" + dev, 1},
      {"kalvera_device_timeout_seconds" + dev, 0.45},
      {"kalvera_device_requests_total" + dev, 21},
      {"kalvera_device_good_replies_total" + dev, 2},
      {"kalvera_device_timeouts_total" + dev, 3},
      {"kalvera_device_checksum_errors_total" + dev, 4},
      {"kalvera_device_short_replies_total" + dev, 5},
      {"kalvera_device_late_replies_total" + dev, 6},
      {"kalvera_device_line_down_total" + dev, 7},
      {"kalvera_device_retries_total" + dev, 8},
      {"kalvera_device_stray_bytes_total" + dev, 9},
      {"kalvera_device_overlong_replies_total" + dev, 10},
      // Scaled (650 * 0.1 - 40), named, escaped; the age reckoned from the snapshot to now.
      {R"(kalvera_tag_value{line="north",tag="PV1:0",name="oven \"A\"\\1\nnorth",unit="°C"})", 25},
      {R"(kalvera_tag_age_seconds{line="north",tag="PV1:0",name="oven \"A\"\\1\nnorth",unit="°C"})", 0.75},
      {R"(kalvera_tag_value{line="north",tag="PARM1:25",name="PARM1:25",unit=""})", -3},
      {R"(kalvera_tag_age_seconds{line="north",tag="PARM1:25",name="PARM1:25",unit=""})", 2},
      {R"(kalvera_tag_value{line="north",tag="ALARM1:0.3",name="ALARM1:0.3",unit=""})", 1},
      {"kalvera_recorder_up{line=\"north\"}", 0},
      {"kalvera_recorder_rows_total{line=\"north\"}", 40},
      {"kalvera_recorder_lost_rows_total{line=\"north\"}", 3},
  };
  // The check runs from the table to the text: a series that the table lacks raises no failure
  // here, so a new figure needs a row above to have its value checked.
  for (const auto& [series, value] : expected) {
    const auto found = p.samples.find(series);
    if (found == p.samples.end()) {
      ADD_FAILURE() << "no " << series << "\n" << text;
      continue;
    }
    EXPECT_NEAR(found->second, value, 1e-9) << series;
  }
  // A tag without a value has neither value nor age.
  for (const auto& [series, value] : p.samples) EXPECT_EQ(series.find("MV1:0"), std::string::npos) << series;
  // Counters end in _total, everything else is in base units or a plain count.
  for (const auto& [family, type] : p.types) {
    if (type == "counter") EXPECT_EQ(family.substr(family.size() - 6), "_total") << family;
    else EXPECT_EQ(family.find("_total"), std::string::npos) << family;
    EXPECT_EQ(family.find("_ms"), std::string::npos) << family;
  }
  EXPECT_EQ(p.types.at("kalvera_line_round_seconds"), "histogram");
}

// The figures of a line between two channels (retrying its start): its state, no device.
TEST(GatewayMetrics, ALineThatDoesNotPollShowsDownWithoutDevices) {
  const GatewayConfig config =
      gwtest::ConfigOf({{"lines", {gwtest::LineObject("south", "tcp:127.0.0.1:4001", {1}, {"PV1:0"})}}});
  // `latest` stays unset, as there is no snapshot to show; the line's own series must still be
  // written, the round count as 0.
  LineFigures figures;
  figures.view.state = LineView::State::kRetrying;
  figures.view.starts = 4;
  const Parsed p =
      Parse(MetricsText({{&config.lines[0], figures}}, "1", ProcessFigures(), std::chrono::steady_clock::now()));
  // at() throws when the series is missing, so a 0 here is a sample that says 0 and not an absent
  // one.
  EXPECT_EQ(p.samples.at("kalvera_line_up{line=\"south\"}"), 0);
  EXPECT_EQ(p.samples.at("kalvera_line_port_open{line=\"south\"}"), 0);
  EXPECT_EQ(p.samples.at("kalvera_line_starts_total{line=\"south\"}"), 4);
  EXPECT_EQ(p.samples.at("kalvera_line_round_seconds_count{line=\"south\"}"), 0);
  for (const auto& [series, value] : p.samples) EXPECT_EQ(series.find("kalvera_device_"), std::string::npos) << series;
}

// The endpoint on its own listener: GET /metrics, and the refusals, against a crowd.
TEST(MetricsServer, AnswersScrapesAndRefusesWhatIsNoScrapeBesideIdleAndBrokenClients) {
  MetricsServer server({"127.0.0.1", 0}, [] { return std::string("# TYPE up gauge\nup 1\n"); });
  const kalvera::Result<void> started = server.Start();
  ASSERT_TRUE(started) << started.Error();
  const int port = server.Port();
  // Clients that connect and say nothing, or send bytes that are no request.
  std::vector<int> idle;
  // Twenty connections stay silent and twenty send junk; this side holds all of them open to the
  // end, so the requests below must be answered beside them.
  for (int i = 0; i < 40; ++i) {
    const int fd = testproc::ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    if (i % 2 == 1) {
      const char junk[] = "\x16\x03\x01\x02\x00GARBAGE\r\n\r\n";
      // The junk holds a zero byte, so its length comes from sizeof, less the terminator, and not
      // from strlen. MSG_NOSIGNAL makes a send to a closed connection return an error instead of
      // raising SIGPIPE, which would end the test program.
      ASSERT_GT(send(fd, junk, sizeof junk - 1, MSG_NOSIGNAL), 0);
    }
    idle.push_back(fd);
  }
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);
  const httplib::Result scrape = client.Get("/metrics");
  ASSERT_TRUE(scrape) << httplib::to_string(scrape.error());
  EXPECT_EQ(scrape->status, 200);
  EXPECT_EQ(scrape->get_header_value("Content-Type"), kExpositionType);
  EXPECT_EQ(scrape->body, "# TYPE up gauge\nup 1\n");

  const struct {
    const char* what;
    std::function<httplib::Result()> request;
    int status;
  } refusals[] = {
      {"another path", [&] { return client.Get("/metrics/../etc"); }, 404},
      {"the root", [&] { return client.Get("/"); }, 404},
      {"a post", [&] { return client.Post("/metrics", "x", "text/plain"); }, 405},
      {"a delete", [&] { return client.Delete("/metrics"); }, 405},
      {"another server's name",
       [&] {
         return client.Get("/metrics", {{"Host", "evil.example"}});
       },
       421},
      {"a body too large", [&] { return client.Post("/metrics", std::string(4096, 'x'), "text/plain"); }, 413},
  };
  // Size goes before method: a post of one byte to /metrics is refused with 405, the same post
  // with 4096 bytes with 413.
  for (const auto& r : refusals) {
    const httplib::Result answer = r.request();
    ASSERT_TRUE(answer) << r.what;
    EXPECT_EQ(answer->status, r.status) << r.what;
  }
  // The scrape still answers after them, the idle clients still connected.
  const httplib::Result again = client.Get("/metrics");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  for (int fd : idle) close(fd);
  server.Stop();
}

// The first server holds its port while the case runs, so the second, given the same number, has
// to fail in Start().
TEST(MetricsServer, AnAddressInUseIsRefusedWithTheKey) {
  MetricsServer first({"127.0.0.1", 0}, [] { return std::string(); });
  const kalvera::Result<void> started = first.Start();
  ASSERT_TRUE(started) << started.Error();
  MetricsServer second({"127.0.0.1", first.Port()}, [] { return std::string(); });
  const kalvera::Result<void> refused = second.Start();
  ASSERT_FALSE(refused);
  // The port differs from run to run, so the comparison stops just before it.
  EXPECT_EQ(refused.Error().rfind("metrics.listen: cannot listen on 127.0.0.1:", 0), 0u) << refused.Error();
}

}  // namespace
