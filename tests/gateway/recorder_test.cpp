// The recorder of a line: a row when a value moved past its deadband or a link changed, the
// value recorded last for a tag within its band, the shown value beside the raw one; files by
// line and day, rotated daily or by size, a line started again writing on where it was, the
// newest files kept and no other file touched; a file that cannot be written is an error line,
// its rows are counted lost, and writing resumes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Recorder.h"
#include "gateway_fixture.h"

namespace {

using namespace gateway;
namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::seconds;

// 2026-03-01T10:00:00Z and the times after it.
bench::WallTime At(seconds after) { return bench::WallTime(seconds(1772359200)) + after; }

// The two tags differ on purpose. PV1:0 has a name, unit, scale, decimals and deadband, so it gets
// a shown value beside the raw one. PARM1:25 keeps the defaults, so it has no shown value and a
// move by 1 is enough for a row.
std::vector<TagOptions> Tags() {
  TagOptions pv;
  pv.address = "PV1:0";
  pv.name = "oven";
  pv.unit = "°C";
  pv.scale = 0.1;
  pv.decimals = 1;
  pv.deadband = 2;
  TagOptions parm;
  parm.address = "PARM1:25";
  return {pv, parm};
}

// Builds what one polling round would report, with the tags in the order of Tags(). The single
// `link` flag sets the channel, both tags and the device together. Values are JSON so that a test
// can pass null for a tag without a value.
bench::Snapshot Values(nlohmann::json pv, nlohmann::json parm, bool link = true, uint64_t round = 1) {
  bench::Snapshot s;
  s.scans = round;
  s.comm_link = link;
  for (const auto& [address, value] : {std::pair<const char*, nlohmann::json>{"PV1:0", pv}, {"PARM1:25", parm}}) {
    bench::TagState t;
    t.address = address;
    t.accepted = true;
    t.value = value;
    t.link = link;
    t.age_ms = 10;
    s.tags.push_back(t);
  }
  bench::DeviceState d;
  d.slot = 1;
  d.address = 1;
  d.link = link;
  // Requests and good replies both follow the round, so the counters move even when no value does.
  d.requests = round;
  d.good = round;
  d.timeout_ms = 300;
  s.devices = {d};
  return s;
}

// Leaves rotation, size and the number of kept files at their defaults; tests that depend on these
// set them on the returned copy.
RecorderConfig Config(const std::string& dir, RecorderConfig::Format format = RecorderConfig::Format::kCsv) {
  RecorderConfig c;
  c.directory = dir;
  c.format = format;
  return c;
}

// Binary mode keeps the length of the text equal to the file's size, which the size rotation test
// relies on. A file that cannot be opened reads as an empty string.
std::string Read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A sorted set, because directory iteration has no defined order. The directory must exist, or the
// iterator throws.
std::set<std::string> Files(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(Recorder, WritesARowWhenAValueMovedPastItsBandOrALinkChangedWithTheValueRecordedLast) {
  const std::string dir = gwtest::CaseDir() + "records";
  Log log;
  Recorder recorder(Config(dir), "north", Tags(), &log);
  recorder.Observe(Values(100, 7, true, 1), At(seconds(0)));     // the first: a row
  recorder.Observe(Values(101, 7, true, 2), At(seconds(1)));     // within the band: none
  // 102 is exactly 2 from the recorded 100, and the band includes its edge, so the row caused by
  // the parameter still carries 100.
  recorder.Observe(Values(102, 8, true, 3), At(seconds(2)));     // the parameter moved: PV still 100
  // Round and request counts went from 3 to 4 here; counters alone make no row.
  recorder.Observe(Values(102, 8, true, 4), At(seconds(3)));     // nothing moved: none
  // Only 0.5 from the value seen before, but the comparison is with the value recorded last, so
  // slow drift is still caught.
  recorder.Observe(Values(102.5, 8, true, 5), At(seconds(4)));   // past the band (2.5 from 100)
  recorder.Observe(Values(102.5, 8, false, 6), At(seconds(5)));  // the links fell
  // Read while the recorder is still alive, so each row must have reached the file by the time
  // Observe returns. The shown 10.3 is 102.5 times 0.1, rounded to one decimal.
  EXPECT_EQ(Read(dir + "/north-2026-03-01.csv"),
            "time,round,commLink,PV1:0,PV1:0.link,oven [°C],PARM1:25,PARM1:25.link,device1.link,device1.requests,"
            "device1.good,device1.timeouts,device1.shortReplies,device1.checksumErrors,device1.late,device1.lineDown,"
            "device1.retries,device1.timeoutMs\n"
            "2026-03-01T10:00:00.000Z,1,true,100,true,10.0,7,true,true,1,1,0,0,0,0,0,0,300\n"
            "2026-03-01T10:00:02.000Z,3,true,100,true,10.0,8,true,true,3,3,0,0,0,0,0,0,300\n"
            "2026-03-01T10:00:04.000Z,5,true,102.5,true,10.3,8,true,true,5,5,0,0,0,0,0,0,300\n"
            "2026-03-01T10:00:05.000Z,6,false,102.5,false,10.3,8,false,false,6,6,0,0,0,0,0,0,300\n");
  const RecorderState state = recorder.State();
  EXPECT_EQ(state.rows, 4u);
  EXPECT_EQ(state.lost, 0u);
  EXPECT_EQ(state.failure, "");
  EXPECT_EQ(state.file, dir + "/north-2026-03-01.csv");
}

TEST(Recorder, JsonLinesCarryTheShownValueBesideTheRawOne) {
  const std::string dir = gwtest::CaseDir() + "records";
  Log log;
  {
    Recorder recorder(Config(dir, RecorderConfig::Format::kJsonl), "north", Tags(), &log);
    recorder.Observe(Values(234, -3), At(seconds(0)));
    // Going from a number to null counts as a change and makes a row of its own.
    recorder.Observe(Values(nullptr, -3), At(seconds(1)));
  }
  std::istringstream lines(Read(dir + "/north-2026-03-01.jsonl"));
  std::string first, second, more;
  std::getline(lines, first);
  std::getline(lines, second);
  // Two observations give exactly two lines: this format has no header line.
  EXPECT_FALSE(std::getline(lines, more));
  const nlohmann::json a = nlohmann::json::parse(first), b = nlohmann::json::parse(second);
  EXPECT_EQ(a["time"], "2026-03-01T10:00:00.000Z");
  EXPECT_EQ(a["tags"]["PV1:0"]["value"], 234);
  // In doubles 234 times 0.1 comes out slightly above 23.4, so this exact comparison holds only if
  // the shown value is rounded to the tag's decimals.
  EXPECT_EQ(a["tags"]["PV1:0"]["shown"], 23.4);
  EXPECT_EQ(a["tags"]["PV1:0"]["name"], "oven");
  EXPECT_EQ(a["tags"]["PV1:0"]["unit"], "°C");
  // Compares the whole object, so a tag without name, unit or scaling must not carry empty keys
  // for them.
  EXPECT_EQ(a["tags"]["PARM1:25"], (nlohmann::json{{"value", -3}, {"link", true}, {"ageMs", 10}}));
  EXPECT_TRUE(b["tags"]["PV1:0"]["value"].is_null());
  EXPECT_TRUE(b["tags"]["PV1:0"]["shown"].is_null());
}

TEST(Recorder, FilesByLineAndDayANewOneEachDayTheNewestKeptOthersLeftAlone) {
  const std::string dir = gwtest::CaseDir() + "records";
  fs::create_directories(dir);
  // Near misses for the clean-up: another line, no date, a further suffix, the other format, and a
  // line whose name merely begins with "north".
  for (const char* other : {"south-2026-01-01.csv", "north-notes.txt", "north-2026-01-01.csv.bak",
                            "north-2026-01-01.jsonl", "north-a-2026-01-01.csv"})
    gwtest::WriteFile(dir + "/" + other, "keep me\n");
  // The one existing file that matches this line and format, so it counts towards the limit and
  // goes first as the oldest.
  gwtest::WriteFile(dir + "/north-2026-01-01.csv", "an old file\n");
  RecorderConfig config = Config(dir);
  config.keep = 3;
  Log log;
  Recorder recorder(config, "north", Tags(), &log);
  // Just before midnight and just after, then three more days.
  recorder.Observe(Values(0, 1), At(hours(13) + seconds(59 * 60 + 59)));
  // The times start at 10:00, so 14 hours and a second later is 00:00:01 on 2 March. With the
  // loop's 3, 4 and 5 March that makes five new files, of which the last three stay.
  recorder.Observe(Values(50, 1), At(hours(14) + seconds(1)));
  for (int day = 2; day <= 4; ++day) recorder.Observe(Values(100 * day, 1), At(hours(24 * day)));
  EXPECT_EQ(Files(dir), (std::set<std::string>{"north-2026-03-03.csv", "north-2026-03-04.csv", "north-2026-03-05.csv",
                                               "south-2026-01-01.csv", "north-notes.txt", "north-2026-01-01.csv.bak",
                                               "north-2026-01-01.jsonl", "north-a-2026-01-01.csv"}));
  // Each file begins with the header.
  EXPECT_EQ(Read(dir + "/north-2026-03-03.csv").rfind("time,round,", 0), 0u);
  EXPECT_EQ(Read(dir + "/south-2026-01-01.csv"), "keep me\n");
}

TEST(Recorder, ASizeRotatedRecorderBeginsTheDaysNextFileAtItsSize) {
  const std::string dir = gwtest::CaseDir() + "records";
  RecorderConfig config = Config(dir);
  config.rotate = RecorderConfig::Rotate::kSize;
  config.max_size_mb = 0.005;  // of 2^20 bytes: 5243 bytes
  Log log;
  Recorder recorder(config, "north", Tags(), &log);
  // Each step moves PV by 10, past its band of 2, so every observation is a row, and 200 seconds
  // stay within one day.
  for (int i = 0; i < 200; ++i) recorder.Observe(Values(10 * i, i), At(seconds(i)));
  const std::set<std::string> files = Files(dir);
  ASSERT_GE(files.size(), 3u);
  size_t rows = 0;
  // Looking up numbers 1 to the file count proves that the numbering has no gaps and that nothing
  // else lies in the directory.
  for (int n = 1; n <= static_cast<int>(files.size()); ++n) {
    const std::string name = RecordFileName("north", "2026-03-01", n, "csv");
    ASSERT_EQ(files.count(name), 1u) << name;
    const std::string text = Read(dir + "/" + name);
    // Length of the last row with its newline: the search starts before the final newline and
    // finds the one ending the previous row. For "h\nab\n" that is 5 - 1 - 1 = 3.
    const size_t row = text.size() - text.rfind('\n', text.size() - 2) - 1;
    EXPECT_LT(text.size(), 5243 + row) << name;  // past the size by one row at most
    EXPECT_EQ(text.rfind("time,round,", 0), 0u) << name;
    for (char c : text) rows += c == '\n' ? 1 : 0;
    --rows;  // the header
  }
  EXPECT_EQ(rows, 200u);
  EXPECT_EQ(recorder.State().rows, 200u);
}

TEST(Recorder, ALineStartedAgainWritesOnInItsDaysFileUnlessItsColumnsDiffer) {
  const std::string dir = gwtest::CaseDir() + "records";
  Log log;
  for (int start = 0; start < 2; ++start) {
    Recorder recorder(Config(dir), "north", Tags(), &log);
    // The second value is only 1 from the first, within the band, yet it is recorded: a new
    // recorder writes its first observation whatever the file already holds. Hence one header and
    // two rows, three lines.
    recorder.Observe(Values(start, 1), At(seconds(10 * start)));
  }
  const std::string day = Read(dir + "/north-2026-03-01.csv");
  size_t headers = 0, lines = 0;
  for (size_t at = day.find("time,round"); at != std::string::npos; at = day.find("time,round", at + 1)) ++headers;
  for (char c : day) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(headers, 1u) << day;
  EXPECT_EQ(lines, 3u) << day;
  // Another tag list: other columns, the day's next file.
  std::vector<TagOptions> fewer = Tags();
  fewer.pop_back();
  Recorder other(Config(dir), "north", fewer, &log);
  bench::Snapshot s = Values(5, 1);
  // The snapshot loses the same tag as the options, so that both describe one tag list.
  s.tags.pop_back();
  other.Observe(s, At(seconds(30)));
  EXPECT_EQ(other.State().file, dir + "/north-2026-03-01.2.csv");
  EXPECT_EQ(Read(dir + "/north-2026-03-01.csv"), day);
}

TEST(Recorder, AFileThatCannotBeWrittenIsOneErrorLineItsRowsAreLostAndWritingResumes) {
  const std::string base = gwtest::CaseDir();
  const std::string dir = base + "blocked/records";
  // A plain file in the path makes creating the directory fail until the test removes it.
  gwtest::WriteFile(base + "blocked", "a file where the directory should be\n");
  Log log;
  Recorder recorder(Config(dir), "north", Tags(), &log);
  testing::internal::CaptureStderr();
  recorder.Observe(Values(0, 1), At(seconds(0)));
  recorder.Observe(Values(100, 1), At(seconds(10)));
  fs::remove(base + "blocked");
  // The obstacle is gone, but this row is lost too, since the last attempt was at second 0.
  recorder.Observe(Values(200, 1), At(seconds(30)));  // tried again only after a minute
  const std::string failing = testing::internal::GetCapturedStderr();
  RecorderState state = recorder.State();
  EXPECT_NE(state.failure.find(dir + ": cannot be created"), std::string::npos) << state.failure;
  EXPECT_EQ(state.lost, 3u);
  EXPECT_EQ(state.rows, 0u);
  EXPECT_EQ(failing.rfind("error: line north: recorder: " + dir + ": cannot be created", 0), 0u) << failing;
  EXPECT_EQ(std::count(failing.begin(), failing.end(), '\n'), 1) << failing;

  testing::internal::CaptureStderr();
  // 61 seconds after the failed attempt by the times passed in, not by the real clock, so the test
  // need not wait.
  recorder.Observe(Values(300, 1), At(seconds(61)));
  const std::string resumed = testing::internal::GetCapturedStderr();
  state = recorder.State();
  EXPECT_EQ(state.failure, "");
  EXPECT_EQ(state.rows, 1u);
  EXPECT_EQ(resumed, "info: line north: the recorder writes to " + dir +
                         "/north-2026-03-01.csv again; 3 rows were not recorded\n");
  // The device's timeout is 300 as well, but it ends its row and has no comma after it, so this
  // matches the PV value alone.
  EXPECT_NE(Read(dir + "/north-2026-03-01.csv").find(",300,"), std::string::npos);
}

// RecordFileNumber reverses RecordFileName and answers 0 for a name that function would not
// produce. The first file of a day has no number, so ".1" is refused, as are leading zeros and a
// number too large for an int.
TEST(RecordFiles, NamesByLineDayAndNumberAndNoOtherFileIsTakenForOne) {
  EXPECT_EQ(RecordFileName("north", "2026-03-01", 1, "csv"), "north-2026-03-01.csv");
  EXPECT_EQ(RecordFileName("north", "2026-03-01", 12, "jsonl"), "north-2026-03-01.12.jsonl");
  const struct {
    const char* name;
    int number;
  } cases[] = {{"north-2026-03-01.csv", 1},
               {"north-2026-03-01.2.csv", 2},
               {"north-2026-03-01.12.csv", 12},
               {"north-2026-03-01.1.csv", 0},
               {"north-2026-03-01.02.csv", 0},
               {"north-2026-03-01..csv", 0},
               {"north-2026-3-01.csv", 0},
               {"north-2026-03-01.jsonl", 0},
               {"north-2026-03-01.csv.bak", 0},
               {"northx-2026-03-01.csv", 0},
               {"north-a-2026-03-01.csv", 0},
               {"south-2026-03-01.csv", 0},
               {"north-2026-03-01.x2.csv", 0},
               {"north-2026-03-01.csv2", 0},
               {"north-.csv", 0},
               {"north-2026-03-01.9999999999.csv", 0}};
  for (const auto& c : cases) {
    std::string day;
    EXPECT_EQ(RecordFileNumber(c.name, "north", "csv", &day), c.number) << c.name;
    // The day is checked just for accepted names; the test expects nothing of it after a refusal.
    if (c.number > 0) {
      EXPECT_EQ(day, "2026-03-01") << c.name;
    }
  }
}

}  // namespace
