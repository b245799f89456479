// Applying a new configuration to running lines, over the real driver, kernel and simulated
// instruments: what did not change polls on, what changed restarts, what was removed stops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Gateway.h"
#include "gateway_fixture.h"
#include "in_process.h"

namespace {

using namespace gateway;
using gwtest::ConfigOf;
using gwtest::WaitUntil;
using Clock = std::chrono::steady_clock;

// What a reader of the line saw at one moment.
struct Seen {
  int channel = 0;
  uint64_t scans = 0, requests = 0;
  int64_t oldest_ms = -1;  // the oldest value's age; -1 when a tag had no value
};

Seen Look(const Line& line) {
  Seen seen;
  const auto session = line.Session();
  if (!session) return seen;
  const kalvera::Result<bench::Snapshot> read = session->Read();
  if (!read) return seen;
  const bench::Snapshot& snapshot = *read;
  seen.channel = snapshot.channel;
  seen.scans = snapshot.scans;
  for (const bench::DeviceState& d : snapshot.devices) seen.requests += d.requests;
  bool every_tag = !snapshot.tags.empty();
  int64_t oldest = 0;
  for (const bench::TagState& t : snapshot.tags) {
    if (t.age_ms) oldest = std::max(oldest, *t.age_ms);
    else every_tag = false;
  }
  seen.oldest_ms = every_tag ? oldest : -1;
  return seen;
}

TEST(GatewayReload, TheUnchangedLinePollsOnWithItsCountersWhileTheChangedOneRestarts) {
  gwtest::SimulatedLine north({1}), south({1});
  const nlohmann::json kept = gwtest::LineObject("north", north.transport, {1}, {"PV1:0", "SVR1:0"});
  Log log;
  Gateway gateway(&log);
  gateway.Apply(ConfigOf({{"lines", {kept, gwtest::LineObject("south", south.transport, {1}, {"PV1:0"})}}}));
  ASSERT_TRUE(WaitUntil([&] { return gateway.Find("north")->View().up && gateway.Find("south")->View().up; }));
  const uint64_t south_channel = gateway.Find("south")->View().channel;

  // A reader of the kept line all through the reload, as the web view and MQTT will be.
  const Line* north_line = gateway.Find("north");
  std::vector<Seen> seen;
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    while (reading) {
      seen.push_back(Look(*north_line));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const ApplySummary summary = gateway.Apply(
      ConfigOf({{"lines", {kept, gwtest::LineObject("south", south.transport, {1}, {"PV1:0", "MV1:0"})}}}));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  reading = false;
  reader.join();

  EXPECT_EQ(summary.kept, std::vector<std::string>{"north"});
  EXPECT_EQ(summary.restarted, std::vector<std::string>{"south"});
  EXPECT_EQ(gateway.Find("north"), north_line);
  // The same channel all along, its counters never going back, every value fresh: a round is
  // 50 ms, so a value older than a few seconds would be one left behind.
  ASSERT_GT(seen.size(), 10u);
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE("reading " + std::to_string(i));
    EXPECT_EQ(seen[i].channel, seen.front().channel);
    EXPECT_NE(seen[i].channel, 0);
    EXPECT_GE(seen[i].oldest_ms, 0);
    EXPECT_LT(seen[i].oldest_ms, 5000);
    if (i > 0) {
      EXPECT_GE(seen[i].scans, seen[i - 1].scans);
      EXPECT_GE(seen[i].requests, seen[i - 1].requests);
    }
  }
  EXPECT_GT(seen.back().scans, seen.front().scans);

  // The changed line runs as a new channel with the new tags.
  const Line& restarted = *gateway.Find("south");
  ASSERT_TRUE(WaitUntil([&] { return restarted.View().up; }));
  EXPECT_NE(restarted.View().channel, south_channel);
  const kalvera::Result<bench::Snapshot> snapshot = restarted.Session()->Read();
  ASSERT_TRUE(snapshot) << snapshot.Error();
  ASSERT_EQ(snapshot->tags.size(), 2u);
  EXPECT_EQ(snapshot->tags[1].address, "MV1:0");
}

TEST(GatewayReload, ARemovedLineIsStoppedWithFreeDriverAndItsInstrumentsHearNoMore) {
  gwtest::SimulatedLine north({1}), south({1});
  const nlohmann::json kept = gwtest::LineObject("north", north.transport, {1}, {"PV1:0"});
  Log log;
  Gateway gateway(&log);
  gateway.Apply(ConfigOf({{"lines", {kept, gwtest::LineObject("south", south.transport, {1}, {"PV1:0"})}}}));
  ASSERT_TRUE(WaitUntil([&] { return gateway.Find("south")->View().up; }));
  const std::shared_ptr<const bench::ChannelSession> removed = gateway.Find("south")->Session();

  const ApplySummary summary = gateway.Apply(ConfigOf({{"lines", nlohmann::json::array({kept})}}));
  EXPECT_EQ(summary.stopped, std::vector<std::string>{"south"});
  EXPECT_EQ(gateway.Find("south"), nullptr);
  // FreeDriver removed the channel from the kernel: a reader still holding it is told so.
  const kalvera::Result<bench::Snapshot> snapshot = removed->Read();
  ASSERT_FALSE(snapshot);
  EXPECT_NE(snapshot.Error().find("knows no channel"), std::string::npos) << snapshot.Error();
  const uint64_t answered = south.simulator->Answered();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(south.simulator->Answered(), answered);
  EXPECT_TRUE(gateway.Find("north")->View().up);
}

}  // namespace
