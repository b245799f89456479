// The reference kernel's bookkeeping of failures, on a clock the cases set: when a device is
// lost and probed, which replies it still owes, and the trace's rotation.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DeviceLink.h"
#include "FrameTrace.h"
#include "OwedReplies.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(DeviceLink, IsLostAfterARunOfFailuresAndProbedOnAClockThatBacksOffUntilItAnswers) {
  poller::DeviceLink link(3, milliseconds(1000), milliseconds(5000));
  const Clock::time_point t0 = Clock::now();
  link.Good();
  link.Failed(t0);
  link.Failed(t0);
  EXPECT_TRUE(link.Up()) << "two failures in a row are not three";
  link.Good();
  for (int i = 0; i < 3; ++i) link.Failed(t0);
  ASSERT_TRUE(link.Lost());
  EXPECT_FALSE(link.Up());
  // Each failed probe doubles the wait for the next, up to the longest; each wait counts from
  // the probe's end.
  const int waits[] = {1000, 2000, 4000, 5000, 5000};
  Clock::time_point now = t0;
  for (int wait : waits) {
    EXPECT_EQ(link.NextProbe() - now, milliseconds(wait));
    now = link.NextProbe() + milliseconds(300);
    link.Failed(now);
  }
  link.Good();
  EXPECT_TRUE(link.Up());
  EXPECT_FALSE(link.Lost());
  // Lost again, the clock starts from the beginning.
  for (int i = 0; i < 3; ++i) link.Failed(now);
  EXPECT_EQ(link.NextProbe() - now, milliseconds(1000));
}

std::vector<uint8_t> Read(uint8_t parameter) { return {0x81, 0x81, 0x52, parameter, 0, 0, 0x53, parameter}; }

TEST(OwedReplies, AReplyAnswersTheOldestRequestAndOldRequestsAreForgotten) {
  poller::OwedReplies owed;
  const Clock::time_point t0 = Clock::now();
  EXPECT_FALSE(owed.Answer()) << "nothing owed, nothing answered";
  owed.Sent(Read(0), t0);
  owed.Sent(Read(0), t0 + milliseconds(100));
  EXPECT_FALSE(owed.AnyOtherThan(Read(0)));
  EXPECT_TRUE(owed.AnyOtherThan(Read(25))) << "a reply to parameter 0 could be taken for one to 25";
  EXPECT_TRUE(owed.AnyBeforeLast());
  // A reply that cannot be the last request's own answers the one before it.
  EXPECT_EQ(owed.Answer(true), t0);
  EXPECT_FALSE(owed.Answer(true)) << "the last request's own reply may still come";
  EXPECT_EQ(owed.Oldest(), t0 + milliseconds(100));
  EXPECT_EQ(owed.Answer(), t0 + milliseconds(100));
  EXPECT_FALSE(owed.Any());

  owed.Sent(Read(0), t0);
  owed.Sent(Read(25), t0 + milliseconds(500));
  owed.Forget(t0 + milliseconds(900), milliseconds(500));
  EXPECT_EQ(owed.Oldest(), t0 + milliseconds(500)) << "only the request older than the horizon is forgotten";
  EXPECT_FALSE(owed.AnyOtherThan(Read(25)));
  owed.Forget(t0 + milliseconds(1000), milliseconds(500));
  EXPECT_FALSE(owed.Any());

  // A device that never answers owes no more than the most kept.
  for (size_t i = 0; i < 3 * poller::OwedReplies::kMostKept; ++i) owed.Sent(Read(0), t0 + milliseconds(i));
  size_t kept = 0;
  while (owed.Answer()) ++kept;
  EXPECT_EQ(kept, poller::OwedReplies::kMostKept);
}

// The stamps of a trace file's lines, in order.
std::vector<long> Stamps(const std::string& path) {
  std::ifstream file(path);
  std::vector<long> stamps;
  std::string line;
  while (std::getline(file, line)) stamps.push_back(std::stol(line));
  return stamps;
}

TEST(FrameTrace, RotatesIntoThreeOlderFilesWhoseTimesFollowOneAnother) {
  const std::filesystem::path dir =
      std::filesystem::path(std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : ".") / "frame-trace-rotation";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "trace.log").string();
  constexpr int64_t kMaxBytes = 600;
  const Clock::time_point start = Clock::now();
  {
    poller::FrameTrace trace;
    const kalvera::Result<void> opened = trace.Open(path, start, kMaxBytes);
    ASSERT_TRUE(opened) << opened.Error();
    trace.Begin(start, "a run");
    const uint8_t request[] = {0x81, 0x81, 0x52, 0x00, 0x00, 0x00, 0x53, 0x00};
    // Enough lines for five files of 600 bytes: four rotations.
    for (int ms = 1; ms <= 120; ++ms) trace.Sent(start + milliseconds(ms), request, sizeof request);
  }
  std::vector<long> all;
  for (const char* suffix : {".3", ".2", ".1", ""}) {
    const std::string file = path + suffix;
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_LE(static_cast<int64_t>(std::filesystem::file_size(file)), kMaxBytes) << file;
    const std::vector<long> stamps = Stamps(file);
    ASSERT_FALSE(stamps.empty()) << file;
    all.insert(all.end(), stamps.begin(), stamps.end());
  }
  EXPECT_FALSE(std::filesystem::exists(path + ".4")) << "more than three older files kept";
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end())) << "the files' times are out of order";
  std::ifstream newest(path);
  std::string first;
  std::getline(newest, first);
  EXPECT_NE(first.find("a run (continued)"), std::string::npos) << first;
}

}  // namespace
