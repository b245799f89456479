// Tags with scan periods: a parameter read once a minute is sent once, one read every few rounds
// goes in its rounds only, and in those rounds the live values of its instrument come with its
// reply instead of a request of their own: one request per device and round, counted in the
// frame trace.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "EndToEnd.h"

using nlohmann::json;

namespace {

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(EndToEnd, TagsAreReadAtTheirScanPeriodsAndReadsDueTogetherShareARequest) {
  std::filesystem::remove_all(traceDir_);
  std::filesystem::create_directories(traceDir_);
  const json tags = {"PV1:0",
                     {{"address", "PARM1:25"}, {"everyMs", 300}},
                     {{"address", "PARM1:26"}, {"everyMs", 600000}},
                     "PARM2:25",
                     "PV2:0"};
  Start({}, {{"tags", tags}, {"trace", true}, {"traceDir", traceDir_}});
  ASSERT_TRUE(WaitFor([](const json& s) { return s.at("scans") >= 20; }));
  const json s = Snapshot();
  const uint64_t scans = s.at("scans");
  Stop();
  std::ifstream log(traceDir_ + "/KALVERA.dll_COM1.log");
  std::stringstream text;
  text << log.rdbuf();
  const std::string trace = text.str();
  // Frames of instrument 1: its live values, parameters 25 and 26; instrument 2's parameter 25
  // and live values.
  const size_t live1 = Occurrences(trace, ">> 81 81 52 00 00 00 53 00");
  const size_t p25 = Occurrences(trace, ">> 81 81 52 19 00 00 53 19");
  const size_t p26 = Occurrences(trace, ">> 81 81 52 1A 00 00 53 1A");
  const size_t p25of2 = Occurrences(trace, ">> 82 82 52 19 00 00 54 19");
  const size_t live2 = Occurrences(trace, ">> 82 82 52 00 00 00 54 00");
  const std::string shown = "rounds " + std::to_string(scans) + "\n" + trace.substr(0, 3000);
  EXPECT_EQ(p26, 1u) << shown;
  // Every round (and perhaps one more, under way at the stop) reads instrument 1 once, by its
  // live values or its parameter 25, not both; rounds of at least 50 ms make 20 of them longer
  // than 300 ms twice over, so that the parameter comes again.
  EXPECT_GE(live1 + p25, scans) << shown;
  EXPECT_LE(live1 + p25, scans + 2) << shown;
  EXPECT_GE(p25, 3u) << shown;
  EXPECT_LT(p25, live1 + p25) << shown;
  // Without a period, instrument 2's live values ride on its parameter read every round.
  EXPECT_EQ(live2, 0u) << shown;
  EXPECT_GE(p25of2, scans) << shown;
  EXPECT_LE(p25of2, scans + 1) << shown;
}

TEST_F(EndToEnd, RefusesABadScanPeriod) {
  for (const json& tag : {json{{"address", "PV1:0"}, {"everyMs", -1}}, json{{"address", "PV1:0"}, {"every", 5}},
                          json{{"everyMs", 5}}, json{{"address", "PV1:0"}, {"everyMs", 1.5}}}) {
    const json definition = {{"transport", line_->Transport()}, {"tags", {tag}}};
    EXPECT_EQ(define_(definition.dump().c_str()), 0) << tag.dump();
    EXPECT_NE(std::string(lastError_()), "") << tag.dump();
  }
}
