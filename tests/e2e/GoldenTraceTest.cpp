// What goes over the line, frame by frame, in short scenarios that repeat exactly: each case's
// trace is compared with its golden file under tests/golden (GoldenTrace.h). The instruments
// start alike in every case, and a channel polls one round only, then waits far longer than a
// case lasts, so a trace holds no second round that timing would bring in.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "EndToEnd.h"
#include "GoldenTrace.h"
#include "borlndmm.h"

using nlohmann::json;

class GoldenTrace : public EndToEnd {
 protected:
  // A round longer than any case: after its first round the channel only makes writes.
  static constexpr int32_t kOneRoundMs = 600000;
  // A time-out no reply of an answering instrument overshoots, on a machine however loaded.
  static constexpr uint16_t kPatientTimeoutMs = 2000;

  void SetUp() override {
    EndToEnd::SetUp();
    std::filesystem::remove_all(traceDir_);  // the trace file is appended to
    std::filesystem::create_directories(traceDir_);
  }

  // Starts a traced channel and waits for the end of its first round.
  void StartAndPollOnce(const std::vector<std::string>& tags) {
    Start(tags, {{"trace", true}, {"traceDir", traceDir_}, {"scanMs", kOneRoundMs}});
    ASSERT_TRUE(WaitFor([](const json& s) { return s.at("scans") >= 1; }));
  }

  // The masked lines of the trace, read once the channel has stopped.
  std::vector<std::string> Trace() {
    std::ifstream log(traceDir_ + "/KALVERA.dll_COM1.log");
    std::stringstream text;
    text << log.rdbuf();
    return MaskTrace(text.str());
  }
};

TEST_F(GoldenTrace, FirstRoundOfEveryRegisterKind) {
  timeoutMs_ = kPatientTimeoutMs;
  ASSERT_NO_FATAL_FAILURE(StartAndPollOnce({"PV1:0", "SVR1:0", "MV1:0", "ALARM1:0", "ALARM1:0.3", "Q_SUM1:0",
                                            "PARM1:25", "PARM1:0", "PV2:0", "PARM2:7", "COMMLINK", "DEVICELINK2:"}));
  Stop();
  EXPECT_TRUE(MatchesGolden(Trace(), "first-round.trace"));
}

TEST_F(GoldenTrace, ParameterWriteAndItsReadBack) {
  timeoutMs_ = kPatientTimeoutMs;
  const std::vector<std::string> tags = {"PARM1:25", "PV1:0"};
  ASSERT_NO_FATAL_FAILURE(StartAndPollOnce(tags));
  ASSERT_EQ(setWriteValue_(channel_, "PARM1:25", "4321"), 0) << lastError_();
  char* text = nullptr;
  ASSERT_EQ(host_->OnDataWrite(channel_, 0, &text), 1) << (text ? text : "");
  if (text) SysFreeMem(text);
  ASSERT_TRUE(WaitFor([](const json& s) { return s.at("writesDone") == 1; }));
  Stop();
  // A second channel on the same line reads the parameter back; its run follows in the trace.
  ASSERT_NO_FATAL_FAILURE(StartAndPollOnce(tags));
  Stop();
  EXPECT_TRUE(MatchesGolden(Trace(), "parameter-write.trace"));
}

TEST_F(GoldenTrace, SilentDeviceTimesOutAndIsAskedAgain) {
  // Alone on the channel, the silent device makes the round the same however long replies take.
  SetFault(2, "silent");
  ASSERT_NO_FATAL_FAILURE(StartAndPollOnce({"PV2:0", "DEVICELINK2:"}));
  Stop();
  EXPECT_TRUE(MatchesGolden(Trace(), "silent-device.trace"));
}
