// Writes as the web view and the MQTT gateway ask for them, through the real driver, kernel and
// simulated controllers: the same value rules as the command line, and an answer that says what
// happened.
#include <gtest/gtest.h>

#include "DriverModule.h"
#include "Fault.h"
#include "OwnSimulator.h"
#include "ParameterWriter.h"

namespace {

using namespace bench;

TEST(ParameterWriter, AnswersWhatTheCommandLineWouldAndWhatCameBack) {
  Settings settings;
  settings.devices = {{1, 1}};
  settings.tags = {"PARM1:25", "PV1:0"};
  settings.timeout_ms = 50;
  OwnSimulator own;
  std::string error;
  const kalvera::Result<void> started = StartOwnSimulator(settings.devices, false, &own);
  ASSERT_TRUE(started) << started.Error();
  settings.transport = own.transport;
  ChannelSession channel;
  const kalvera::Result<void> opened = channel.Open(settings);
  ASSERT_TRUE(opened) << opened.Error();
  const kalvera::Result<Snapshot> scanned = channel.WaitForScans(1, channel.RoundLimitMs());
  ASSERT_TRUE(scanned) << scanned.Error();
  DriverModule driver;
  const kalvera::Result<void> loaded = driver.Load();
  ASSERT_TRUE(loaded) << loaded.Error();
  ParameterWriter writer(channel, settings.tags, driver.Registers());

  struct Case {
    const char* tag;
    const char* value;
    int status;
    const char* read_back;  // null: no "readBack" in the answer
    const char* says;       // part of "message" or "error"
  } cases[] = {
      {"PARM1:25", "+5", 200, "5", "PARM1:25: wrote +5, read back 5"},
      {"parm1:25", "007", 200, "7", "parm1:25: wrote 007, read back 7"},
      {"PARM1:25", "abc", 400, nullptr, "'abc' is not a decimal number"},
      {"PARM1:25", "1e3", 400, nullptr, "'1e3' is not a decimal number"},
      {"PV1:0", "5", 400, nullptr, "PV1:0 is read-only"},
      {"PARM1:26", "5", 404, nullptr, "PARM1:26 is not polled on this channel"},
  };
  for (const Case& c : cases) {
    const WriteResult result = writer.Write(c.tag, c.value);
    EXPECT_EQ(result.status, c.status) << c.tag << "=" << c.value << ": " << result.body;
    EXPECT_EQ(result.body.contains("readBack"), c.read_back != nullptr) << result.body;
    if (c.read_back) {
      EXPECT_EQ(result.body["readBack"], c.read_back) << result.body;
    }
    const std::string text = result.body.value("message", result.body.value("error", ""));
    EXPECT_NE(text.find(c.says), std::string::npos) << result.body;
  }

  // The instrument falls silent: its last value stays in the kernel, and is no answer.
  sim::Fault silent;
  silent.kind = sim::FaultKind::Silent;
  ASSERT_TRUE(own.simulator->Instruments().SetFault(1, silent));
  const kalvera::Result<Snapshot> now = channel.Read();
  ASSERT_TRUE(now) << now.Error();
  const kalvera::Result<Snapshot> later = channel.WaitForScans(now->scans + 1, 2 * channel.RoundLimitMs());
  ASSERT_TRUE(later) << later.Error();
  const WriteResult result = writer.Write("PARM1:25", "350");
  EXPECT_EQ(result.status, 502) << result.body;
  EXPECT_FALSE(result.body.contains("readBack")) << result.body;
  EXPECT_EQ(result.body["error"], "the write to PARM1:25 failed: no answer from the instrument after 2 attempts");
  EXPECT_EQ(channel.Close(), 0);
}

}  // namespace
