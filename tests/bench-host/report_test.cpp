// The reports from a fixed snapshot: the live table cut to any terminal, the time series rows
// against their header, and texts that are not UTF-8 in the JSON outputs.
#include <gtest/gtest.h>

#include "Report.h"
#include "Series.h"
#include "Table.h"

namespace {

using namespace bench;

// Two devices, three tags (one rejected, one without a value yet).
Snapshot Fixture() {
  Snapshot s;
  s.scans = 42;
  s.comm_link = true;
  // The last number is the value's age in milliseconds: the JSON report test below expects this
  // tag's time 12 ms before the scan's. A tag without a value has no age, which the table shows as
  // "-".
  s.tags = {{"PV1:0", true, 296, "int", true, 12},
            {"PV9:0", false, nullptr, "empty", false, std::nullopt},
            {"PARM2:25", true, nullptr, "empty", false, std::nullopt}};
  DeviceState one;
  // The counters add up: 10 requests are 7 good, 1 timeout, 1 short reply, 1 checksum error and 0
  // late. Requests not sent on a down line (4) and retries (2) stand outside that sum.
  one.slot = 1, one.address = 5, one.link = true, one.requests = 10, one.good = 7, one.timeouts = 1;
  one.shortReplies = 1, one.checksumErrors = 1, one.late = 0, one.lineDown = 4, one.retries = 2, one.timeout_ms = 300;
  DeviceState two = one;
  two.slot = 2, two.address = 6, two.link = false, two.next_probe_ms = 1500;  // lost: probed in 1.5 s
  s.devices = {one, two};
  return s;
}

TEST(Table, KeepsTheHeadingAndTheDevicesAtEverySize) {
  const Snapshot s = Fixture();
  // Zero rows or columns mean no limit. The full table is 11 lines, 3 of them tags, so 8 are
  // fixed. With 10 rows there is space for the 8, one tag and the "more tags" line; with 9 only
  // that line is left of the tags; with 8 even it goes, so left_out is false again.
  const struct {
    int rows, columns;
    size_t lines;
    bool left_out;
  } cases[] = {{0, 0, 11, false}, {11, 80, 11, false}, {10, 80, 10, true},
               {9, 80, 9, true},  {8, 80, 8, false},  // no room for a tag: the devices stay
               {5, 40, 5, false}, {1, 10, 1, false}};
  for (const auto& c : cases) {
    const std::vector<std::string> lines = TableLines(s, "serial:/dev/ttyUSB0:9600:8N1", false, 1.5, c.rows, c.columns);
    const std::string where = std::to_string(c.rows) + "x" + std::to_string(c.columns);
    ASSERT_EQ(lines.size(), c.lines) << where;
    // The search runs the other way round: the expected heading must begin with the line, so a
    // heading cut to 10 columns, "KALVERA be", still passes.
    EXPECT_EQ(std::string("KALVERA bench host  link").rfind(lines[0].substr(0, 24), 0), 0u)
        << where << ": " << lines[0];
    bool left_out = false;
    for (const std::string& line : lines) {
      if (c.columns > 0) {
        EXPECT_LE(line.size(), static_cast<size_t>(c.columns)) << where;
      }
      left_out = left_out || line.find("more tags") != std::string::npos;
    }
    EXPECT_EQ(left_out, c.left_out) << where;
    // Below 8 rows even the fixed lines are cut from the end, so the last device can be expected
    // only from 8 rows up or without a limit.
    if (c.rows == 0 || c.rows >= 8) {
      EXPECT_EQ(lines.back().rfind("2    6    down", 0), 0u) << where << ": " << lines.back();
    }
  }
  const std::vector<std::string> all = TableLines(s, "tcp:127.0.0.1:4001", false, 1.5, 0, 0);
  EXPECT_EQ(all[1], "round 42  running 1.5 s");
  EXPECT_EQ(all[5], "PV9:0                rejected  down          -");
  EXPECT_EQ(all[9], "1    5    up         10        7      1     1     1     0     4     2    300      -");
  // The counters equal those of the device above because the fixture copies them; only slot,
  // address, link and the probe time in the last column differ.
  EXPECT_EQ(all[10], "2    6    down       10        7      1     1     1     0     4     2    300   1500");
  EXPECT_EQ(TableLines(s, "serial:/dev/pts/3:115200:8N1", true, 1.5, 0, 0)[0],
            "KALVERA bench host  simulated instruments  link serial:/dev/pts/3:115200:8N1  channel link up");
}

TEST(Table, CutsLinesBetweenCharactersNotInsideThem) {
  // "KALVERA bench host  link " is 25 bytes; the next character takes two.
  const std::vector<std::string> lines = TableLines(Fixture(), "serial:\xC3\xA9", false, 1.5, 0, 33);
  EXPECT_EQ(lines[0], "KALVERA bench host  link serial:") << "the two-byte character does not fit in 33 bytes";
  EXPECT_EQ(TableLines(Fixture(), "serial:\xC3\xA9", false, 1.5, 0, 34)[0], "KALVERA bench host  link serial:\xC3\xA9");
}

TEST(WallClock, IsoTimesInUtcWithMilliseconds) {
  // The time before 1970 must round down: -12 ms is second -1 plus 988 ms, not second 0 with
  // negative milliseconds. 2000 has a 29 February and 2100 has none, so the last case is the final
  // millisecond before 1 March.
  const struct {
    long long ms;
    const char* text;
  } cases[] = {{0, "1970-01-01T00:00:00.000Z"},
               {-12, "1969-12-31T23:59:59.988Z"},
               {951782400000, "2000-02-29T00:00:00.000Z"},
               {1766388612345, "2025-12-22T07:30:12.345Z"},
               {4107542399999, "2100-02-28T23:59:59.999Z"}};
  for (const auto& c : cases) EXPECT_EQ(IsoTime(WallTime(std::chrono::milliseconds(c.ms))), c.text) << c.ms;
}

TEST(Series, EveryRowHasTheHeadersColumns) {
  const Snapshot s = Fixture();
  const std::string header = SeriesCsvHeader(s);
  const std::string row = SeriesCsvRow(s, WallTime(std::chrono::milliseconds(1766388612345)));
  // Only the time and tag columns are compared by name; the device columns are covered by the
  // comma count below, which works because no field here contains a comma.
  EXPECT_EQ(header.substr(0, header.find(",device1.link")),
            "time,round,commLink,PV1:0,PV1:0.link,PV9:0,PV9:0.link,PARM2:25,PARM2:25.link");
  EXPECT_EQ(row,
            "2025-12-22T07:30:12.345Z,42,true,296,true,,false,,false,"
            "true,10,7,1,1,1,0,4,2,300,false,10,7,1,1,1,0,4,2,300\n");
  EXPECT_EQ(std::count(header.begin(), header.end(), ','), std::count(row.begin(), row.end(), ','));
}

TEST(Reports, TextsThatAreNotUtf8AreReplacedNotThrown) {
  Snapshot s = Fixture();
  // The byte 0xFF occurs in no UTF-8 text. By default nlohmann::json throws when it dumps such a
  // string, so both outputs have to ask for replacement.
  s.tags[0].address = "PV1:\xff";
  const WallTime at{};
  std::string json, line;
  ASSERT_NO_THROW(json = JsonReport(s, "serial:/dev/tty\xfe", false, at));
  ASSERT_NO_THROW(line = SeriesJsonLine(s, at, false));
  EXPECT_NE(json.find("\xEF\xBF\xBD"), std::string::npos) << "U+FFFD in place of the bad byte";
  EXPECT_NE(line.find("\xEF\xBF\xBD"), std::string::npos);
  // Parsing the report again also proves that it is still valid JSON after the replacement. The
  // scan time is the epoch, so the tag's time falls in 1969.
  EXPECT_EQ(nlohmann::json::parse(json)["tags"][0]["time"], "1969-12-31T23:59:59.988Z") << "the scan's time less 12 ms";
}

}  // namespace

// A line of the plain report holds a tag address of any length whole.
TEST(Table, PlainLinesKeepALongTagAddressWhole) {
  Snapshot s = Fixture();
  // The address comes to 606 characters, so a line put together in a small fixed buffer would lose
  // its end, and with it the value and link searched for below.
  const std::string address = "PARM1:" + std::string(600, '7');
  s.tags[0].address = address;
  const std::string text = PlainReport(s, 2.5);
  EXPECT_NE(text.find("2.5 tag " + address + " value 296 link up"), std::string::npos);
}
