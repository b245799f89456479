// Reading and writing through the driver's exports while the reference kernel polls the
// simulated instruments.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "EndToEnd.h"
#include "borlndmm.h"

using nlohmann::json;

namespace {

bool Fresh(const json& tag) { return !tag.at("ageMs").is_null(); }

}  // namespace

// A channel with a tag of every register kind of instrument 1, instrument 2's PV, the links, a
// slot without a device and a register that does not exist, polled for a few rounds.
class EveryRegisterKind : public EndToEnd {
 protected:
  static inline const std::vector<std::string> kTags = {"PV1:0",    "SVR1:0",       "ALARM1:0",     "ALARM1:0.0",
                                                        "PARM1:25", "Q_SUM1:0",     "MV1:0",        "PV2:0",
                                                        "COMMLINK", "DEVICELINK1:", "DEVICELINK9:", "NOSUCH1:0"};

  // Starts the channel and waits until every data tag holds a value from a few rounds.
  void StartAndPoll(nlohmann::json extra = nlohmann::json::object()) {
    Start(kTags, std::move(extra));
    ASSERT_TRUE(WaitFor([&](const json& s) {
      for (const char* a : {"PV1:0", "SVR1:0", "ALARM1:0", "ALARM1:0.0", "PARM1:25", "Q_SUM1:0", "MV1:0", "PV2:0"}) {
        if (!Fresh(TagOf(s, a))) return false;
      }
      return s.at("commLink") == true && s.at("scans") >= 3;
    }));
  }
  // The host's index of tag `address`.
  static int32_t IndexOf(const std::string& address) {
    return static_cast<int32_t>(std::find(kTags.begin(), kTags.end(), address) - kTags.begin());
  }
};

TEST_F(EveryRegisterKind, IsReadWithItsTypeAndLink) {
  ASSERT_NO_FATAL_FAILURE(StartAndPoll());
  const json s = Snapshot();
  const std::pair<const char*, const char*> kinds[] = {
      {"PV1:0", "int"},     {"SVR1:0", "int"}, {"ALARM1:0", "int"}, {"ALARM1:0.0", "bool"}, {"PARM1:25", "int"},
      {"Q_SUM1:0", "real"}, {"MV1:0", "int"},  {"PV2:0", "int"},    {"COMMLINK", "bool"},   {"DEVICELINK1:", "bool"}};
  for (const auto& [address, kind] : kinds) {
    const json& tag = TagOf(s, address);
    EXPECT_EQ(tag.at("accepted"), true) << address;
    EXPECT_EQ(tag.at("kind"), kind) << address;
    EXPECT_EQ(tag.at("link"), true) << address;
  }
  EXPECT_EQ(TagOf(s, "COMMLINK").at("value"), true);
  EXPECT_EQ(TagOf(s, "DEVICELINK1:").at("value"), true);
  // Slot 9 holds no device, and no register is called NOSUCH.
  EXPECT_EQ(TagOf(s, "DEVICELINK9:").at("accepted"), false);
  EXPECT_EQ(TagOf(s, "NOSUCH1:0").at("accepted"), false);
  EXPECT_TRUE(TagOf(s, "NOSUCH1:0").at("value").is_null());
}

TEST_F(EveryRegisterKind, LiveValuesOfOneReplyAgreeAndRideOnTheParameterRead) {
  ASSERT_NO_FATAL_FAILURE(StartAndPoll());
  const json s = Snapshot();
  // One reply fills the live values of an instrument, so they agree with one another.
  const int alarm = TagOf(s, "ALARM1:0").at("value");
  EXPECT_EQ(TagOf(s, "ALARM1:0.0").at("value"), (alarm & 1) != 0);
  const double svr = TagOf(s, "SVR1:0").at("value");
  const double mv = TagOf(s, "MV1:0").at("value");
  EXPECT_NEAR(TagOf(s, "Q_SUM1:0").at("value").get<double>(), svr * 0.1 + mv * 1000, 1e-6);
  EXPECT_EQ(TagOf(s, "PARM1:25").at("value"), ParameterAsTag(*line_->Parameter(1, kFreeParameter)));

  // The five live-value tags of instrument 1 ride on the read of PARM1:25.
  const json& one = DeviceOf(s, 1);
  EXPECT_EQ(one.at("address"), 1);
  EXPECT_GE(one.at("good").get<int>(), 3);
  EXPECT_LE(one.at("requests").get<int>(), 2 * (s.at("scans").get<int>() + 1));
  EXPECT_EQ(one.at("timeouts"), 0);
  EXPECT_EQ(one.at("checksumErrors"), 0);
}

TEST_F(EveryRegisterKind, HostReadsTagsAsTextAndTheChannelsState) {
  ASSERT_NO_FATAL_FAILURE(StartAndPoll());
  // Tag values as text, the link tags as 1 / 0, a bad index refused.
  EXPECT_EQ(ReadText(IndexOf("PARM1:25")), std::to_string(ParameterAsTag(*line_->Parameter(1, kFreeParameter))));
  EXPECT_EQ(ReadText(IndexOf("COMMLINK")), "1");
  EXPECT_EQ(ReadText(99), "<failed>");
  char* status = nullptr;
  ASSERT_EQ(host_->GetDeviceStatus(&status), 1);
  EXPECT_NE(std::string(status ? status : "").find("link up"), std::string::npos) << (status ? status : "");
  if (status) SysFreeMem(status);  // the host frees what the driver handed it
  EXPECT_EQ(host_->DetectScanTime(), kScanMs);
}

TEST_F(EveryRegisterKind, AStoppedChannelIsGoneAndDoesNotStartAgain) {
  ASSERT_NO_FATAL_FAILURE(StartAndPoll());
  EXPECT_EQ(Snapshot().at("running"), true);
  // A stopped channel is gone: its id names nothing.
  Stop();
  EXPECT_EQ(snapshot_(channel_, nullptr, 0), 0) << "a stopped channel is still registered";
  EXPECT_NE(std::string(lastError_()).find("no channel"), std::string::npos) << lastError_();
  // Nor does it start again: a start naming it fails with the reason (and is freed as the host does).
  char* message = nullptr;
  EXPECT_EQ(host_->IniDriver(channel_, 0, block_.data(), &message), 0);
  const std::string again = message ? message : "";
  if (message) SysFreeMem(message);
  EXPECT_NE(again.find("has run already"), std::string::npos) << again;
  host_->FreeDriver();
}

TEST_F(EveryRegisterKind, TraceNamesEveryFrame) {
  std::filesystem::create_directories(traceDir_);
  ASSERT_NO_FATAL_FAILURE(StartAndPoll({{"trace", true}, {"traceDir", traceDir_}}));
  const std::string logName = Snapshot().at("logFile");
  // The trace is read once the channel has stopped and closed its file.
  Stop();
  // Instrument 1's live values ride on its read of parameter 25.
  EXPECT_EQ(logName, "KALVERA.dll_COM1.log");
  std::ifstream log(traceDir_ + "/" + logName);
  ASSERT_TRUE(log.good()) << "no log file " << traceDir_ << "/" << logName;
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find(">> 81 81 52 19 00 00 53 19"), std::string::npos) << text.str().substr(0, 2000);
  EXPECT_NE(text.str().find("<< "), std::string::npos);
}

TEST_F(EndToEnd, WritesAParameterAndReadsItBack) {
  Start({"PARM1:25", "PV1:0", "COMMLINK"});
  ASSERT_TRUE(WaitFor([](const json& s) { return Fresh(TagOf(s, "PARM1:25")); }));
  // Values the instrument keeps as 16 bits; the driver shows those above 9999 as negative.
  const struct {
    const char* text;
    int shown;
  } writes[] = {{"123", 123}, {"-1", -1}, {"4321", 4321}};
  for (const auto& write : writes) {
    ASSERT_EQ(setWriteValue_(channel_, "PARM1:25", write.text), 0) << lastError_();
    char* text = nullptr;
    ASSERT_EQ(host_->OnDataWrite(channel_, 0, &text), 1) << (text ? text : "");
    ASSERT_TRUE(WaitFor([&](const json& s) {
      const json& tag = TagOf(s, "PARM1:25");
      return tag.at("kind") == "int" && tag.at("value") == write.shown;
    })) << write.text;
    EXPECT_EQ(ParameterAsTag(*line_->Parameter(1, 25)), write.shown) << write.text;
  }
  const json s = Snapshot();
  EXPECT_EQ(s.at("writesDone"), 3);
  EXPECT_EQ(s.at("writesFailed"), 0);
}

TEST_F(EndToEnd, RefusesBadWritesWithAReason) {
  Start({"PARM1:25", "COMMLINK", "NOSUCH1:0"});
  const struct {
    int32_t channel;
    const char* address;
    const char* value;
    const char* reason;
  } values[] = {
      {0, "PARM1:25", "1", "no channel"},         {-1, "PARM1:25", "1", "no channel"},
      {1 << 30, "PARM1:25", "1", "no channel"},   {-2, "PARM9:0", "1", "has no tag"},
      {-2, "COMMLINK", "1", "cannot be written"}, {-2, "NOSUCH1:0", "1", "cannot be written"},
      {-2, "PARM1:25", "abc", "not a decimal"},   {-2, "PARM1:25", "", "not a decimal"},
      {-2, "PARM1:25", "1e999", "not a decimal"},
  };
  for (const auto& v : values) {
    const int32_t channel = v.channel == -2 ? channel_ : v.channel;
    EXPECT_NE(setWriteValue_(channel, v.address, v.value), 0) << v.address << "=" << v.value;
    EXPECT_NE(std::string(lastError_()).find(v.reason), std::string::npos) << lastError_();
  }
  EXPECT_NE(setWriteValue_(channel_, nullptr, "1"), 0);

  // Writes of tags that are no registers, or without a value, are refused by the export.
  for (int32_t index : {1, 2, 0, 7}) {
    char* text = nullptr;
    EXPECT_EQ(host_->OnDataWrite(channel_, index, &text), 0) << index;
    if (text) SysFreeMem(text);
  }
}

TEST_F(EndToEnd, RefusesBadChannelDefinitionsWithAReason) {
  EXPECT_EQ(define_("{\"transport\": \"tcp:127.0.0.1:1\"}"), 0);
  EXPECT_NE(std::string(lastError_()).find("tags"), std::string::npos) << lastError_();
  EXPECT_EQ(define_("{\"transport\": \"tcp:127.0.0.1:1\", \"tags\": [], \"lostAfer\": 2}"), 0);
  EXPECT_NE(std::string(lastError_()).find("lostAfer"), std::string::npos) << lastError_();
  EXPECT_EQ(define_("not json"), 0);
  EXPECT_EQ(define_(nullptr), 0);
  EXPECT_EQ(snapshot_(1 << 30, nullptr, 0), 0);
}

TEST_F(EndToEnd, ASnapshotThatDoesNotFitIsNotCut) {
  Start({"PARM1:25", "COMMLINK", "NOSUCH1:0"});
  // The buffer stays an empty text.
  char small[8] = "xxxxxxx";
  EXPECT_GT(snapshot_(channel_, small, sizeof small), static_cast<int32_t>(sizeof small));
  EXPECT_EQ(small[0], '\0');
}
