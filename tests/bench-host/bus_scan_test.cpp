// The bus scan in-process, natively and under Wine: three simulated controllers among 32
// addresses, and the configuration made from what it found polls them.
#include <gtest/gtest.h>

#include "BusScan.h"
#include "ChannelSession.h"
#include "ConfigFile.h"
#include "OwnSimulator.h"

namespace {

using namespace bench;

// What the scan finds goes through SettingsFor, ConfigurationText and ParseConfigText before a
// ChannelSession opens it, so a break anywhere between the found list and a polled round fails
// here.
TEST(BusScan, FindsThreeControllersAmong32AndTheirConfigurationPollsThem) {
  OwnSimulator own;
  const kalvera::Result<void> started = StartOwnSimulator({{4, 4}, {9, 9}, {17, 17}}, false, &own);
  ASSERT_TRUE(started) << started.Error();
  ScanPlan plan;
  plan.transport = own.transport;
  plan.timeout_ms = 100;  // the scan's own default: a loaded machine (Wine, CI) may answer a read late
  for (int a = 1; a <= 32; ++a) plan.addresses.push_back(static_cast<uint8_t>(a));

  // Both counters are captured by reference and carry state from one progress call to the next. A
  // repeated count passes, a falling one fails, and the number of answers is checked only on the
  // call that ends a pass.
  int passes_done = 0, last_asked = 0;
  const ScanProgress progress = [&](const std::string& link, int asked, int of, int answered, bool done) {
    EXPECT_EQ(link, own.transport);
    EXPECT_EQ(of, 32);
    EXPECT_GE(asked, last_asked) << "progress goes forward";
    last_asked = asked;
    if (done) {
      ++passes_done;
      EXPECT_EQ(answered, 3);
    }
  };
  // ScanBus takes its stop flag by pointer; zero throughout lets the pass reach address 32.
  const volatile std::sig_atomic_t running = 0;
  std::vector<FoundInstrument> found;
  const kalvera::Result<void> done = ScanBus(plan, progress, &running, &found);
  ASSERT_TRUE(done) << done.Error();
  EXPECT_EQ(passes_done, 1);
  // This has to be an ASSERT: the loop below indexes the three expected addresses by position in
  // the found list, which must be in ascending address order.
  ASSERT_EQ(found.size(), 3u);
  const int addresses[] = {4, 9, 17};
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].address, addresses[i]);
    EXPECT_EQ(found[i].sv, 300) << "the set point of a fresh controller";
    EXPECT_GT(found[i].pv, 0);
  }

  Settings settings;
  const kalvera::Result<void> parsed = ParseConfigText(ConfigurationText(SettingsFor(found)), "saved", &settings);
  ASSERT_TRUE(parsed) << parsed.Error();
  EXPECT_EQ(settings.transport, own.transport);
  ASSERT_EQ(settings.devices.size(), 3u);
  settings.tags = DefaultTags(settings.devices, {"PV", "MV"});
  ChannelSession channel;
  const kalvera::Result<void> opened = channel.Open(settings);
  ASSERT_TRUE(opened) << opened.Error();
  const kalvera::Result<Snapshot> scanned = channel.WaitForScans(1, channel.RoundLimitMs());
  ASSERT_TRUE(scanned) << scanned.Error();
  // The reference points into scanned, which must stay alive while the devices are read.
  const Snapshot& first = *scanned;
  for (const DeviceState& d : first.devices) EXPECT_TRUE(d.link) << "device " << d.slot;
}

TEST(BusScan, AnInterruptedScanStopsAtOnce) {
  OwnSimulator own;
  const kalvera::Result<void> started = StartOwnSimulator({{1, 1}}, false, &own);
  ASSERT_TRUE(started) << started.Error();
  // The flag is set before the scan begins, so the outcome does not depend on timing. An
  // interrupted scan still returns success, with nothing found.
  const volatile std::sig_atomic_t interrupted = 1;
  std::vector<FoundInstrument> found;
  // Address 1 is simulated and is in the plan, so the empty list comes from the flag and not from
  // a silent bus.
  ASSERT_TRUE(ScanBus(
      {own.transport, {9600, 19200}, {1, 2, 3}, 50, 0}, [](const std::string&, int, int, int, bool) {}, &interrupted,
      &found));
  EXPECT_TRUE(found.empty());
}

TEST(BusScan, SpeedListsAndTheSpeedThatFoundMost) {
  const kalvera::Result<std::vector<int>> bauds = ParseBaudList("9600,19200,115200");
  ASSERT_TRUE(bauds) << bauds.Error();
  EXPECT_EQ(*bauds, (std::vector<int>{9600, 19200, 115200}));
  // The last two are well-formed numbers, so the parser must also refuse speeds that are too low
  // or too high.
  for (const char* bad : {"", "9600,", "fast", "9600;19200", "10", "5000000"}) {
    const kalvera::Result<std::vector<int>> refused = ParseBaudList(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_NE(refused.Error().find("expected speeds"), std::string::npos) << bad;
  }
  // Two instruments answered at 19200 and one at 9600, so 19200 wins and address 1 is left out.
  const Settings settings = SettingsFor({{1, "serial:/dev/x:9600:8N1", 0, 0},
                                         {2, "serial:/dev/x:19200:8N1", 0, 0},
                                         {3, "serial:/dev/x:19200:8N1", 0, 0}});
  EXPECT_EQ(settings.transport, "serial:/dev/x:19200:8N1");
  ASSERT_EQ(settings.devices.size(), 2u);
  EXPECT_EQ(settings.devices[0].address, 2);
  // The slot follows the address, not the position: the second device kept has address 3 and slot
  // 3.
  EXPECT_EQ(settings.devices[1].slot, 3);
}

}  // namespace
