// Reading the kernel's snapshot text: the device counters come back under the members the
// kernel writes, and a snapshot that lacks one is refused with a reason instead of reading 0.
#include <gtest/gtest.h>

#include "Snapshot.h"

namespace {

using namespace bench;

const char* const kDevice =
    R"({"slot":1,"address":7,"link":true,"timeoutMs":300,"requests":9,"good":4,"timeouts":1,)"
    R"("shortReplies":1,"checksumErrors":1,"late":1,"lineDown":5,"retries":2})";

std::string SnapshotWith(const std::string& device) {
  return R"({"scans":3,"running":true,"commLink":true,"tags":[],"devices":[)" + device + "]}";
}

TEST(ParseSnapshot, ReadsEveryCounterUnderItsMember) {
  Snapshot s;
  std::string error;
  ASSERT_TRUE(ParseSnapshot(SnapshotWith(kDevice), &s, &error)) << error;
  ASSERT_EQ(s.devices.size(), 1u);
  const DeviceState& d = s.devices[0];
  EXPECT_EQ(d.slot, 1);
  EXPECT_EQ(d.address, 7);
  EXPECT_EQ(d.timeout_ms, 300);
  std::string read;
  for (const Counter& c : Counters(d)) read += std::string(c.name) + "=" + std::to_string(c.value) + " ";
  EXPECT_EQ(read, "requests=9 good=4 timeouts=1 shortReplies=1 checksumErrors=1 late=1 lineDown=5 retries=2 ");
}

TEST(ParseSnapshot, RefusesADeviceWithoutACounter) {
  for (const char* counter : {"requests", "shortReplies", "lineDown", "retries"}) {
    nlohmann::json device = nlohmann::json::parse(kDevice);
    device.erase(counter);
    Snapshot s;
    std::string error;
    EXPECT_FALSE(ParseSnapshot(SnapshotWith(device.dump()), &s, &error)) << counter;
    EXPECT_NE(error.find(counter), std::string::npos) << error;
  }
}

}  // namespace
