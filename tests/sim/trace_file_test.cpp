// A channel's frame trace read back for replay: the exchanges and the times of their pieces,
// rotated files stitched in time order, and traces that are cut, edited or of another format
// refused with the file, the line and the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TraceFile.h"

namespace {

namespace fs = std::filesystem;

// The milliseconds stand right-aligned in a column ten characters wide, before a blank and a
// two-character mark. The link named here decides the frame gap, and the start time tells this run
// from another when a rotated file claims to continue it.
const char* const kStart =
    "         0 -- run starts 2026-12-25T17:26:19.184Z: channel 1 on tcp:127.0.0.1:4001, driver KALVERA.dll 5.0.2.1\n";
// The end line is kept apart from the start line so that a test can leave it out, for a run that
// was cut, killed or rotated.
const char* const kEnd = "      4300 -- run ends 2026-12-25T17:26:35.610Z\n";

// One run over TCP (a frame gap of 26 ms) with a padded reply, a late one, a short one and silence.
const char* const kMixedRun =
    "         2 >> 81 81 52 19 00 00 53 19\n"
    "         3 << FA 00 2C 01 64 00 00 36 00 8B\n"
    "         3 << 02\n"
    "       901 !! device 1: longer than a reply\n"
    "       902 >> 82 82 52 00 00 00 54 00\n"
    "      1328 << FA 00 2C 01 64 00 2C 01 B8 03\n"
    "      1328 !! device 2: late reply after 400 ms, discarded\n"
    "      2528 >> 85 85 52 00 00 00 57 00\n"
    "      2555 << FA 00 2C 01 64 00\n"
    "      2560 -- tcp:127.0.0.1:4001: a note of the line\n"
    "      3400 !! device 5: short reply 6 bytes (2 more failures not written)\n"
    "      3400 >> 83 83 52 00 00 00 55 00\n"
    "      4300 !! device 3: timeout\n";

// The start line comes first, so line n of the body is line n + 1 of the file. The line numbers
// expected in the tests below count on that.
std::string OneRun(const std::string& body) { return kStart + body + kEnd; }

// Each exchange as "REQUEST: OFFSET=BYTES ...", for comparisons that print what differs.
std::vector<std::string> Exchanges(const sim::Recording& recording) {
  // File and line of an exchange are left out of the text, so recordings of differently named
  // files can be compared. A request without an answer ends at its colon.
  std::vector<std::string> lines;
  for (const sim::RecordedExchange& e : recording.exchanges) {
    std::string line = sim::Hex(e.request.data(), e.request.size()) + ":";
    // Pieces are not merged even when their offsets are equal: two pieces that came together print
    // as "1=... 1=02", so the comparison also fixes how the bytes were split and in which order.
    for (const sim::RecordedChunk& c : e.answer)
      line += " " + std::to_string(c.offset_ms) + "=" + sim::Hex(c.bytes.data(), c.bytes.size());
    lines.push_back(line);
  }
  return lines;
}

// Expects a trace that parses. The check is EXPECT_TRUE because the ASSERT macros return without a
// value and cannot be used in a function that returns one; after a failure the caller goes on with
// whatever the recording holds.
sim::Recording Parse(const std::vector<sim::TraceText>& files) {
  sim::Recording recording;
  sim::TraceError error;
  EXPECT_TRUE(sim::ParseTrace(files, &recording, &error)) << error.Text();
  return recording;
}

TEST(TraceFile, EachRequestOwnsWhatCameBackBeforeTheNextWithTheTimeItsFirstByteCame) {
  // Offsets count from the request's own stamp. The first reply is 3 - 2 = 1 ms. The late one is
  // stamped 1328 - 902 = 426 ms after its request, but its note says 400. The short one is 2555 -
  // 26 - 2528 = 1 ms. The lines marked "!!" and "--" yield no exchange of their own.
  const sim::Recording recording = Parse({{"line.log", OneRun(kMixedRun)}});
  // A reply-sized first piece was stamped as it was complete, the byte right behind it with it;
  // a late reply comes when the kernel says its first byte came; a short reply a frame gap
  // before its stamp; a silent instrument sent nothing.
  EXPECT_EQ(Exchanges(recording), (std::vector<std::string>{
                                      "81 81 52 19 00 00 53 19: 1=FA 00 2C 01 64 00 00 36 00 8B 1=02",
                                      "82 82 52 00 00 00 54 00: 400=FA 00 2C 01 64 00 2C 01 B8 03",
                                      "85 85 52 00 00 00 57 00: 1=FA 00 2C 01 64 00",
                                      "83 83 52 00 00 00 55 00:",
                                  }));
  EXPECT_EQ(recording.runs, 1);
  EXPECT_EQ(sim::Where(recording, recording.exchanges[1]), "line.log:6");
}

// The expected gaps fit a character time rounded up to whole milliseconds: ten bits take 0.52 ms
// at 19200 baud, counted as 1, and 1.04 ms at 9600, counted as 2. That gives 20 + 3 x 1 = 23 and
// 20 + 3 x 2 = 26.
TEST(TraceFile, TheFrameGapFollowsTheRunsLineSpeedAndPiecesKeepTheirOrder) {
  // The gap is 20 ms and three character times: at 19200 baud 8N1, on the serial port or behind a
  // converter that names its line's speed, 23 ms; behind a converter that does not, 9600 baud: 26.
  const struct {
    const char* link;
    const char* exchange;
  } kCases[] = {
      {"serial:/dev/ttyUSB0:19200:8N1",
       "81 81 52 00 00 00 53 00: 30=FA 00 2C 01 64 00 2C 01 B7 03 30=55 367=FA 00 2C 01"},
      {"tcp:127.0.0.1:4001:19200", "81 81 52 00 00 00 53 00: 30=FA 00 2C 01 64 00 2C 01 B7 03 30=55 367=FA 00 2C 01"},
      {"tcp:127.0.0.1:4001", "81 81 52 00 00 00 53 00: 30=FA 00 2C 01 64 00 2C 01 B7 03 30=55 364=FA 00 2C 01"},
  };
  for (const auto& c : kCases) {
    // The request goes out at 10. The full reply at 40 keeps its stamp, offset 30. The lone byte
    // at 45 less a gap of 23 would be offset 12, so it is held at 30. The piece at 400 gives 390 -
    // 23 = 367, or 390 - 26 = 364 with the longer gap.
    const std::string trace = std::string("         0 -- run starts 2026-12-25T17:26:19.184Z: channel 2 on ") + c.link +
                              "\n"
                              "        10 >> 81 81 52 00 00 00 53 00\n"
                              "        40 << FA 00 2C 01 64 00 2C 01 B7 03\n"
                              "        45 << 55\n"
                              "       400 << FA 00 2C 01\n"
                              "       900 -- run ends 2026-12-25T17:26:20.084Z\n";
    // The byte stamped 5 ms after the reply, less than a gap, cannot have come before it.
    EXPECT_EQ(Exchanges(Parse({{"line.log", trace}})), (std::vector<std::string>{c.exchange})) << c.link;
  }
}

TEST(TraceFile, RotatedFilesAreOneRunAndAnExchangeGoesOnAcrossThem) {
  // The older file stops after a request and has no end line; that is accepted because the next
  // file continues the same run.
  const std::string older = std::string(kStart) +
                            "         2 >> 81 81 52 19 00 00 53 19\n"
                            "         3 << 01 01 2C 01 5D 00 00 00 8B 02\n"
                            "         4 >> 82 82 52 00 00 00 54 00\n";
  // The continued line repeats the start time of the first file, which ties the two together,
  // while its milliseconds go on from the run's start instead of beginning at 0 again. The reply
  // at 430 can therefore be set against the request at 4 in the other file.
  const std::string newer =
      "       430 -- run starts 2026-12-25T17:26:19.184Z: channel 1 on tcp:127.0.0.1:4001, driver KALVERA.dll "
      "5.0.2.1 (continued)\n"
      "       430 << FA 00 2C 01 64 00 2C 01 B8 03\n"
      "       430 !! device 2: late reply after 400 ms, discarded\n" +
      std::string(kEnd);
  // ParseTrace takes the texts in the order given, so the oldest file has to come first; sorting
  // is left to TraceFiles.
  const sim::Recording recording = Parse({{"x.log.1", older}, {"x.log", newer}});
  EXPECT_EQ(Exchanges(recording),
            (std::vector<std::string>{"81 81 52 19 00 00 53 19: 1=01 01 2C 01 5D 00 00 00 8B 02",
                                      "82 82 52 00 00 00 54 00: 400=FA 00 2C 01 64 00 2C 01 B8 03"}));
  // A continued line does not count as a new run.
  EXPECT_EQ(recording.runs, 1);
  EXPECT_EQ(recording.files, (std::vector<std::string>{"x.log.1", "x.log"}));
}

TEST(TraceFile, TracesWhoseStartWasRotatedAwayOrWhoseHostStoppedHardAreReplayed) {
  // The oldest files dropped: the first lines answer a request no longer there.
  const std::string tail =
      "      5000 -- run starts 2026-12-25T17:26:19.184Z: channel 1 on tcp:127.0.0.1:4001 (continued)\n"
      "      5000 << 01 01 2C 01 5D 00 00 00 8B 02\n"
      "      5001 >> 81 81 52 19 00 00 53 19\n"
      "      5002 << 01 01 2C 01 5D 00 00 00 8B 02\n"
      "      5003 -- run ends 2026-12-25T17:26:24.187Z\n";
  // The piece stamped 5000 is dropped, since its request went with the older files. Only a trace
  // that opens with a continued line gets this leniency: after a run's true first line, bytes
  // without a request are refused, as the table of bad traces shows.
  EXPECT_EQ(Exchanges(Parse({{"tail.log", tail}})),
            (std::vector<std::string>{"81 81 52 19 00 00 53 19: 1=01 01 2C 01 5D 00 00 00 8B 02"}));
  // A run with no end line that the next run follows: its host was killed, the file went on.
  const std::string killed = std::string(kStart) + "         2 >> 81 81 52 19 00 00 53 19\n" + kStart +
                             "         2 >> 82 82 52 00 00 00 54 00\n" + kEnd;
  // The second start line takes the clock from 2 back to 0 ms. This is not time going back,
  // because each run counts from its own start.
  const sim::Recording two = Parse({{"killed.log", killed}});
  EXPECT_EQ(two.runs, 2);
  EXPECT_EQ(two.exchanges.size(), 2u);
  // Written under Windows, with CR LF line ends.
  std::string crlf = OneRun(kMixedRun);
  // After the insertion the line feed sits at at + 1, so the search resumes at at + 2. Starting
  // any earlier would find the same line feed again and never end.
  for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
  EXPECT_EQ(Exchanges(Parse({{"crlf.log", crlf}})), Exchanges(Parse({{"lf.log", OneRun(kMixedRun)}})));
}

TEST(TraceFile, BadTracesAreRefusedWithFileLineAndReason) {
  const std::string request = "         2 >> 81 81 52 19 00 00 53 19\n";
  const std::string continued =
      "         5 -- run starts 2026-12-25T17:26:19.184Z: channel 1 on tcp:127.0.0.1:4001, driver KALVERA.dll "
      "5.0.2.1 (continued)\n";
  // Each case spoils one thing in a trace that is otherwise well formed, so that the reason given
  // can be pinned to it. Control characters in a quoted line are expected as question marks, so
  // that an escape sequence in a trace does not reach the terminal that shows the error.
  const struct {
    const char* what;
    std::vector<sim::TraceText> files;
    const char* error;  // the start of TraceError::Text()
  } kBad[] = {
      {"empty file", {{"t.log", ""}}, "t.log: the file is empty"},
      {"cut in its last line",
       {{"t.log", std::string(kStart) + request + "        3 << 01 01 2C"}},
       "t.log:3: the line has no end: the trace is cut here"},
      {"cut after a line: the run has no end",
       {{"t.log", std::string(kStart) + request}},
       "t.log:1: the run that starts here has no end line"},
      {"cut at its start", {{"t.log", request + kEnd}}, "t.log:1: the trace does not begin with a run's first line"},
      {"the simulator's trace, not the kernel's",
       {{"t.log", "         0 -- trace starts 2026-12-25T17:26:19Z\n" + request}},
       "t.log:1: the trace does not begin with a run's first line"},
      {"time goes back", {{"t.log", OneRun(request + "         1 << 01\n")}}, "t.log:3: time goes back from 2 to 1 ms"},
      {"request edited: its checksum is wrong",
       {{"t.log", OneRun("         2 >> 81 81 52 19 00 00 54 19\n")}},
       "t.log:2: not a request: bad checksum"},
      {"request of another length",
       {{"t.log", OneRun("         2 >> 81 81 52 19 00 00 53\n")}},
       "t.log:2: a request of 7 bytes, not 8"},
      {"bytes in lower case",
       {{"t.log", OneRun(request + "         3 << fa 00\n")}},
       "t.log:3: the bytes are not upper-case hexadecimal pairs"},
      {"bytes without their blanks",
       {{"t.log", OneRun(request + "         3 << FA00\n")}},
       "t.log:3: the bytes are not upper-case hexadecimal pairs"},
      {"a failure this format does not know",
       {{"t.log", OneRun(request + "         3 !! device 1: frobnicated\n")}},
       "t.log:3: not a line of a frame trace: \"!! device 1: frobnicated\""},
      {"control characters in a quoted line",
       {{"t.log", OneRun(request + "         3 \x1b[2J\r!!\n")}},
       "t.log:3: not a line of a frame trace: \"?[2J?!!\""},
      {"a direction this format does not know",
       {{"t.log", OneRun(request + "         3 <> 01\n")}},
       "t.log:3: not a line of a frame trace"},
      {"a run's line of another form",
       {{"t.log", OneRun(request + "         3 -- run starts now\n")}},
       "t.log:3: not a line of a frame trace"},
      {"milliseconds not ten wide",
       {{"t.log", OneRun("2 >> 81 81 52 19 00 00 53 19\n")}},
       "t.log:2: no milliseconds column"},
      {"a tab for the blank",
       {{"t.log", OneRun("         2\t>> 81 81 52 19 00 00 53 19\n")}},
       "t.log:2: no milliseconds column"},
      {"an empty line", {{"t.log", OneRun(request + "\n")}}, "t.log:3: an empty line"},
      {"bytes received before any request",
       {{"t.log", OneRun("         3 << 01 02\n")}},
       "t.log:2: bytes received before any request of the run"},
      {"a line after the run's end", {{"t.log", OneRun("") + request}}, "t.log:3: a line after its run's end"},
      {"a continued line inside a file",
       {{"t.log", std::string(kStart) + continued + kEnd}},
       "t.log:2: a run's continued line inside a file"},
      {"files of different runs",
       {{"a.log.1", std::string(kStart)},
        {"a.log",
         "         5 -- run starts 2026-12-25T17:30:00.000Z: channel 1 on tcp:127.0.0.1:4001, driver "
         "KALVERA.dll 5.0.2.1 (continued)\n" +
             std::string(kEnd)}},
       "a.log:1: continues a run other than the one of a.log.1:1"},
      {"files out of time order",
       {{"a.log", OneRun("")}, {"a.log.1", continued + kEnd}},
       "a.log.1:1: continues a run that has ended"},
      {"a link that is not a link text",
       {{"t.log", "         0 -- run starts 2026-12-25T17:26:19.184Z: channel 1 on pigeon:7\n" + std::string(kEnd)}},
       "t.log:1: the run's link \"pigeon:7\" is not a link text"},
      {"a start time that is not one",
       {{"t.log", "         0 -- run starts yesterday: channel 1 on tcp:127.0.0.1:4001\n" + std::string(kEnd)}},
       "t.log:1: the run's start time is not an ISO 8601 time"},
  };
  for (const auto& c : kBad) {
    // Both are fresh for each case, so an error text left by the case before cannot satisfy this
    // one.
    sim::Recording recording;
    sim::TraceError error;
    EXPECT_FALSE(sim::ParseTrace(c.files, &recording, &error)) << c.what;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test: 0
    // means the text begins with the expected words, and what follows them is free.
    EXPECT_EQ(error.Text().rfind(c.error, 0), 0u) << c.what << "\n  gave: " << error.Text() << "\n  want: " << c.error;
  }
}

// Gives each test an empty directory of its own on disk, for the functions that look for trace
// files and read them.
class TraceDirectory : public testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of this fixture that run at the same time do
    // not share files.
    dir_ = fs::path(testing::TempDir()) /
           ("trace_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Nothing is removed after a test, so files of an earlier run may still be here and would be
    // taken for traces.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  std::string Put(const std::string& name, const std::string& text = "") {
    // Binary mode keeps line ends as they are written. The stream is a temporary that is closed at
    // the end of this statement, so the file is complete before its path is returned. An existing
    // file of that name is replaced.
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

TEST_F(TraceDirectory, RotatedFilesArePlayedOldestFirstHoweverTheyAreGiven) {
  // The higher the number, the older the file, and the one without a number is the newest. The
  // files are empty because TraceFiles is tested here on names alone.
  const std::string base = Put("KALVERA.dll_TCP4001.log"), one = Put("KALVERA.dll_TCP4001.log.1"),
                    two = Put("KALVERA.dll_TCP4001.log.2");
  // Not a trace by its name, so the search of the directory has to pass over it.
  Put("notes.txt");
  std::vector<std::string> files;
  sim::TraceError error;
  ASSERT_TRUE(sim::TraceFiles({dir_.string()}, &files, &error)) << error.Text();
  EXPECT_EQ(files, (std::vector<std::string>{two, one, base}));
  // The base file is given twice and must come out once, or its lines would be replayed twice. The
  // vector still holds the first result, so the call must also replace what it finds there.
  ASSERT_TRUE(sim::TraceFiles({base, one, two, base}, &files, &error)) << error.Text();
  EXPECT_EQ(files, (std::vector<std::string>{two, one, base}));
}

TEST_F(TraceDirectory, ADirectoryMustHoldOneTraceAndEveryFileMustBeRead) {
  sim::Recording recording;
  sim::TraceError error;
  EXPECT_FALSE(sim::ReadTrace({dir_.string()}, &recording, &error));
  EXPECT_EQ(error.Text(), dir_.string() + ": holds no trace file (NAME.log, NAME.log.1, ...)");
  Put("KALVERA.dll_ttyUSB0.log");
  // Only a rotated file of this line exists, yet the error below lists it as
  // KALVERA.dll_ttyUSB1.log: files are grouped by the name without its number.
  Put("KALVERA.dll_ttyUSB1.log.1");
  EXPECT_FALSE(sim::ReadTrace({dir_.string()}, &recording, &error));
  EXPECT_EQ(error.reason,
            "holds the traces of several lines (KALVERA.dll_ttyUSB0.log, KALVERA.dll_ttyUSB1.log): "
            "name one's files");
  const std::string missing = (dir_ / "missing.log").string();
  EXPECT_FALSE(sim::ReadTrace({missing}, &recording, &error));
  // Only the start is compared, because the reason after it comes from the system and its wording
  // differs between platforms.
  EXPECT_EQ(error.Text().rfind(missing + ": cannot be read: ", 0), 0u) << error.Text();
  // A directory's trace reads as its files given one by one.
  ASSERT_TRUE(sim::ReadTrace({Put("KALVERA.dll_ttyUSB0.log", OneRun(kMixedRun))}, &recording, &error)) << error.Text();
  // Four requests make four exchanges; the one that got no answer counts too.
  EXPECT_EQ(recording.exchanges.size(), 4u);
}

}  // namespace
