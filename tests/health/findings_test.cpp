// The findings a run's figures give: counter sets with their known findings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Findings.h"
#include "health_fixture.h"

using namespace bench;
using namespace bench::health;
using health_test::Counts;
using health_test::Device;
using health_test::Times;

namespace {

// The time-out handed to FindingsOf in both tests. The reply times below are chosen around it: 5
// ms is well in time, 300 ms is just in time, and 350, 400 and 401 ms are too slow.
constexpr int kTimeoutMs = 300;

// "late@2 stray@3 line-failed@-1": the kinds found, with the slot each is about.
std::string Found(const HealthRun& run) {
  // Stays empty when there are no findings, which is what the sound cases expect. Otherwise the
  // findings keep the order FindingsOf gives them, so an expected text fixes their order too.
  std::string text;
  for (const Finding& f : FindingsOf(run, kTimeoutMs))
    text += (text.empty() ? "" : " ") + std::string(KindName(f.kind)) + "@" + std::to_string(f.slot);
  return text;
}

// Everything but the device keeps its default, line_error included, so a line-failed finding in
// the table comes from the device's lineDown count alone.
HealthRun RunOf(DeviceRun device) {
  HealthRun run;
  run.devices.push_back(device);
  return run;
}

// Changes its own copy of the device run. The longest dropout is set only when there are dropouts,
// so a device that went silent and never came back has 0 for both.
DeviceRun WithDropouts(DeviceRun r, uint64_t dropouts, uint64_t losses, bool silent_at_end) {
  r.dropouts = dropouts;
  r.longest_dropout_ms = dropouts > 0 ? 2400 : 0;
  r.link_losses = losses;
  r.silent_at_end = silent_at_end;
  return r;
}

}  // namespace

TEST(Findings, EachCounterSetGivesItsFindings) {
  // Shared by cases with fewer good replies than these 1000 times: the builder doesn't tie reply
  // times to counters. Shares are of the requests, which Device sums from good, timeouts,
  // checksum, shortReplies and late: 5 checksum errors in 1000 (0.5%) are a finding, 2 in 10000
  // (0.02%) are not.
  const auto fast = Times({{5, 1000}});
  const struct {
    const char* what;
    DeviceRun device;
    const char* expected;
  } cases[] = {
      {"a sound device", Device(1, {.good = 1000}, fast), ""},
      {"a device that never answered", Device(1, {.timeouts = 12}), "silent@1"},
      {"too few requests to tell", Device(1, {.timeouts = 2}), ""},
      {"one reply late, the rest in time", Device(1, {.good = 999, .late = 1}, Times({{5, 999}, {400, 1}})), "late@1"},
      {"every reply after the time-out, the kernel widened it", Device(1, {.good = 99, .late = 1}, Times({{401, 100}})),
       "late@1"},
      {"2% of the replies slower than the time-out, none thrown away",
       Device(1, {.good = 1000}, Times({{5, 980}, {350, 20}})), "late@1"},
      {"0.5% slower than the time-out: within the share a time-out may miss",
       Device(1, {.good = 1000}, Times({{5, 995}, {350, 5}})), ""},
      {"replies just at the time-out are in time", Device(1, {.good = 100}, Times({{300, 100}})), ""},
      {"checksum errors, 0.5% of the requests", Device(1, {.good = 995, .checksum = 5}, fast), "corrupt@1"},
      {"short replies", Device(1, {.good = 97, .shortReplies = 3}, fast), "corrupt@1"},
      {"a single checksum error is a glitch", Device(1, {.good = 999, .checksum = 1}, fast), ""},
      {"two checksum errors in 10000 requests are below the share",
       Device(1, {.good = 9998, .checksum = 2}, Times({{5, 9998}})), ""},
      {"replies longer than a reply are noise, not wiring",
       Device(1, {.good = 90, .checksum = 10, .overlong = 10, .stray = 10}, fast), "stray@1"},
      {"noise and damaged frames besides", Device(1, {.good = 85, .checksum = 15, .overlong = 10, .stray = 12}, fast),
       "corrupt@1 stray@1"},
      {"bytes after failed replies alone", Device(1, {.good = 95, .shortReplies = 1, .stray = 40}, fast), "stray@1"},
      {"fell silent twice and came back", WithDropouts(Device(1, {.good = 200, .timeouts = 8}, fast), 2, 0, false),
       "comes-and-goes@1"},
      {"its link was lost once", WithDropouts(Device(1, {.good = 200, .timeouts = 6}, fast), 1, 1, false),
       "comes-and-goes@1"},
      {"answered, then went silent to the end", WithDropouts(Device(1, {.good = 50, .timeouts = 6}, fast), 0, 0, true),
       "comes-and-goes@1"},
      {"requests not sent while the line was down", Device(1, {.good = 100, .lineDown = 7}, fast), "line-failed@-1"},
  };
  // Comparing the whole text makes a surplus finding fail as well as a missing one.
  for (const auto& c : cases) EXPECT_EQ(Found(RunOf(c.device)), c.expected) << c.what;
}

TEST(Findings, NameTheDeviceAndTheFiguresBehindThem) {
  HealthRun run;
  // Sound, so it must add nothing to the three findings expected below.
  run.devices.push_back(Device(1, {.good = 1000}, Times({{5, 1000}})));
  run.devices.push_back(Device(2, {.good = 99, .late = 1}, Times({{401, 100}})));
  // Device() sets 300 ms here. This must come before the next push_back, while back() is still
  // device 2.
  run.devices.back().state.timeout_ms = 1203;
  // Requests are 90 + 10 = 100, so 10 overlong replies make the 10.0% below. As many overlong
  // replies as checksum errors leave no corrupt finding.
  run.devices.push_back(Device(3, {.good = 90, .checksum = 10, .overlong = 10, .stray = 11}, Times({{5, 90}})));
  run.line_error = "serial:/dev/ttyUSB0: read failed: Input/output error";
  const std::vector<Finding> found = FindingsOf(run, kTimeoutMs);
  // Fatal, because the checks below index into the findings.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].what, "device 2 (address 12) answers only after the time-out");
  EXPECT_EQ(
      found[0].figures,
      "replies took 401 ms (median), 401 ms (p99), 401 ms at most, against a time-out of 300 ms; 100 of 100 timed "
      "replies took longer than the time-out; 1 came after it and was thrown away; the kernel widened its "
      "time-out to 1203 ms");
  EXPECT_EQ(found[1].what, "bytes between frames around device 3 (address 13)");
  EXPECT_EQ(found[1].figures,
            "11 stray bytes heard outside reply frames; 10 replies longer than 10 bytes in 100 requests (10.0%)");
  EXPECT_EQ(found[2].kind, FindingKind::LineFailed);
  EXPECT_NE(found[2].figures.find("Input/output error"), std::string::npos) << found[2].figures;
}
