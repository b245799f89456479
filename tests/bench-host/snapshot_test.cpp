// Reading the kernel's snapshot text: the device counters come back under the members the
// kernel writes, and a snapshot that lacks one is refused with a reason instead of reading 0;
// a snapshot that grows between two calls, as a busy channel's does, is still read.
#include <gtest/gtest.h>

#include <cstring>

#include "RefKernel.h"
#include "Snapshot.h"

namespace {

using namespace bench;

const char* const kDevice = R"({"slot":1,"address":7,"link":true,"timeoutMs":300,"requests":9,"good":4,"timeouts":1,)"
                            R"("shortReplies":1,"checksumErrors":1,"late":1,"lineDown":5,"retries":2})";

std::string SnapshotWith(const std::string& device) {
  return R"({"scans":3,"running":true,"commLink":true,"tags":[],"devices":[)" + device + "]}";
}

TEST(ParseSnapshot, ReadsEveryCounterUnderItsMember) {
  const kalvera::Result<Snapshot> parsed = ParseSnapshot(SnapshotWith(kDevice));
  ASSERT_TRUE(parsed) << parsed.Error();
  const Snapshot& s = *parsed;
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
    const kalvera::Result<Snapshot> parsed = ParseSnapshot(SnapshotWith(device.dump()));
    ASSERT_FALSE(parsed) << counter;
    EXPECT_NE(parsed.Error().find(counter), std::string::npos) << parsed.Error();
  }
}

// A source of sized text whose text grows by `growth` characters on every call, as a polling
// channel's snapshot does while its counters gain digits.
SizedTextSource Growing(std::string* text, size_t growth, int* calls) {
  return [=](char* buffer, int32_t size) {
    ++*calls;
    text->append(growth, '9');
    const auto needed = static_cast<int32_t>(text->size() + 1);
    if (size >= needed) std::memcpy(buffer, text->c_str(), text->size() + 1);
    return needed;
  };
}

TEST(ReadSizedText, ATextThatGrowsBetweenCallsIsStillRead) {
  std::string text(20000, 'x');  // beyond the first buffer
  int calls = 0;
  bool absent = true;
  const std::optional<std::string> got = ReadSizedText(Growing(&text, 5, &calls), &absent);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, text);
  EXPECT_FALSE(absent);
  EXPECT_EQ(calls, 2);
}

TEST(ReadSizedText, NothingWhenTheSourceHasNothingOrKeepsOutgrowingTheBuffer) {
  bool absent = false;
  EXPECT_FALSE(ReadSizedText([](char*, int32_t) { return 0; }, &absent).has_value());
  EXPECT_TRUE(absent);
  int calls = 0;
  const SizedTextSource outgrowing = [&](char*, int32_t size) { return ++calls, 2 * size + 1; };
  EXPECT_FALSE(ReadSizedText(outgrowing, &absent).has_value());
  EXPECT_FALSE(absent);
  EXPECT_EQ(calls, 4) << "a few attempts, then it gives up";
}

}  // namespace
