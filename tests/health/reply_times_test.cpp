// The kernel's histogram of reply times: where a time is counted, the percentiles read from it,
// and its JSON form as a host reads it back.
#include <gtest/gtest.h>

#include "ReplyPercentiles.h"
#include "Snapshot.h"
#include "health_fixture.h"

using namespace bench;
using namespace bench::health;
using health_test::Times;

// Checks the reply-time histogram from counting to reading back. Times puts pairs of milliseconds
// and count into buckets with fixed upper edges, Summarize and RepliesAbove read figures from the
// buckets, and ParseSnapshot restores them from JSON. Since a bucket does not keep the single
// times, the figures are edges or lower bounds, and the separately kept longest time limits the
// percentiles.
TEST(ReplyTimes, PercentilesAreTheBucketEdgesAtOrAboveTheTrueValueAndNeverAboveTheLongest) {
  const struct {
    const char* what;
    kernel_report::ReplyTimes times;
    // A percentile is the edge of the bucket in which that share of the replies is reached, cut to
    // the longest time. With 94 replies of 3 ms, 5 of 37 and 1 of 900, the 95th and the 99th of
    // 100 fall in the bucket ending at 40, so both read 40. With 98 fast replies the 99th is
    // already a slow one, and its edge is cut to 900.
    int median, p95, p99, max;
  } cases[] = {
      {"no replies", {}, 0, 0, 0, 0},
      {"one reply of 0 ms", Times({{0, 1}}), 0, 0, 0, 0},
      {"all alike, inside a bucket", Times({{401, 50}}), 401, 401, 401, 401},
      {"fast ones and a slow tail", Times({{3, 94}, {37, 5}, {900, 1}}), 3, 40, 40, 900},
      {"a tail of exactly one in a hundred", Times({{3, 99}, {900, 1}}), 3, 3, 3, 900},
      {"a tail of two in a hundred", Times({{3, 98}, {900, 2}}), 3, 3, 900, 900},
      {"between two edges: the upper one", Times({{12, 50}, {13, 50}}), 12, 13, 13, 13},
      {"beyond the last edge", Times({{5, 1}, {25000, 99}}), 25000, 25000, 25000, 25000},
      {"a negative time counts as 0", Times({{-5, 3}}), 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const ReplyPercentiles p = Summarize(c.times);
    EXPECT_EQ(p.median_ms, c.median) << c.what;
    EXPECT_EQ(p.p95_ms, c.p95) << c.what;
    EXPECT_EQ(p.p99_ms, c.p99) << c.what;
    EXPECT_EQ(p.max_ms, c.max) << c.what;
  }
}

TEST(ReplyTimes, RepliesAboveATimeCountOnlyWholeBucketsAboveIt) {
  const auto t = Times({{5, 10}, {299, 3}, {300, 4}, {301, 5}, {330, 6}, {20000, 1}});
  // 301 shares the bucket 280..320 with 299 and 300, so it is not counted: at least 7 were slower.
  EXPECT_EQ(RepliesAbove(t, 300), 7u);
  // 320 is itself an edge, so the bucket holding the six replies of 330 ms lies wholly above it.
  EXPECT_EQ(RepliesAbove(t, 320), 7u);
  // Here 330 falls inside its own bucket, which drops out and leaves the one reply of 20000 ms.
  EXPECT_EQ(RepliesAbove(t, 330), 1u);
  EXPECT_EQ(RepliesAbove(t, 0), 29u);
  EXPECT_EQ(RepliesAbove(t, 10000), 1u);
}

TEST(ReplyTimes, ReadBackFromTheKernelsSnapshotAsWritten) {
  kernel_report::DeviceState written;
  written.slot = 2;
  written.address = 7;
  // 1, 3 and 450 are bucket edges; 12000 lies past the last edge and is counted in the member
  // above.
  written.reply_times = Times({{1, 40}, {3, 7}, {450, 1}, {12000, 2}});
  written.stray_bytes = 9;
  written.overlong_replies = 4;
  Snapshot snapshot;
  snapshot.devices.push_back(written);
  const kalvera::Result<Snapshot> parsed = ParseSnapshot(nlohmann::json(snapshot).dump());
  ASSERT_TRUE(parsed) << parsed.Error();
  const Snapshot& read = *parsed;
  const DeviceState& d = read.devices.at(0);
  EXPECT_EQ(nlohmann::json(d.reply_times), nlohmann::json(written.reply_times));
  // Empty buckets are not written. The text can be compared as a whole because nlohmann's default
  // object keeps its keys sorted.
  EXPECT_EQ(nlohmann::json(d.reply_times).dump(), R"({"above":2,"counts":[40,7,1],"maxMs":12000,"upToMs":[1,3,450]})");
  EXPECT_EQ(d.stray_bytes, 9u);
  EXPECT_EQ(d.overlong_replies, 4u);
}

TEST(ReplyTimes, ASnapshotWithoutThemIsReadAsEmptyAndAWrongOneIsRefused) {
  // The argument is spliced in behind the last member, so it must begin with a comma or be empty;
  // empty gives a snapshot without reply times, stray bytes or overlong replies.
  const auto with = [](const std::string& replyTimes) {
    return R"({"scans": 1, "commLink": true, "tags": [], "devices": [{"slot": 1, "address": 1, "requests": 0,
      "good": 0, "timeouts": 0, "checksumErrors": 0, "shortReplies": 0, "late": 0, "lineDown": 0, "retries": 0)" +
           replyTimes + "}]}";
  };
  const kalvera::Result<Snapshot> empty = ParseSnapshot(with(""));
  ASSERT_TRUE(empty) << empty.Error();
  EXPECT_EQ(empty->devices.at(0).reply_times.Total(), 0u);
  EXPECT_EQ(empty->devices.at(0).stray_bytes, 0u);
  const struct {
    const char* what;
    const char* member;
    // Part of the error text, enough to tell that the input was refused for its own fault and not
    // for another one.
    const char* reason;
  } wrong[] = {
      {"an edge that is no bucket's", R"(, "replyTimes": {"maxMs": 5, "upToMs": [15], "counts": [1], "above": 0})",
       "15 ms is no bucket edge"},
      {"lists of two lengths", R"(, "replyTimes": {"maxMs": 5, "upToMs": [1, 2], "counts": [1], "above": 0})",
       "differ in length"},
      {"a count that is no number", R"(, "replyTimes": {"maxMs": 5, "upToMs": [1], "counts": ["x"], "above": 0})",
       "the kernel's snapshot cannot be read"},
  };
  for (const auto& w : wrong) {
    const kalvera::Result<Snapshot> parsed = ParseSnapshot(with(w.member));
    // Must stop here on success, because the next line reads an error that exists only after a
    // failure.
    ASSERT_FALSE(parsed) << w.what;
    EXPECT_NE(parsed.Error().find(w.reason), std::string::npos) << w.what << ": " << parsed.Error();
  }
}
