// A device that stops answering, answers with a wrong checksum or answers late, while the
// reference kernel polls it beside a healthy one.
#include "EndToEnd.h"

using nlohmann::json;

namespace {

int Count(const json& device, const char* counter) { return device.at(counter).get<int>(); }

}  // namespace

TEST_F(EndToEnd, LosesASilentDeviceAndFindsItAgain) {
  constexpr int kProbeMs = 300;
  Start({"PV1:0", "PV2:0", "COMMLINK", "DEVICELINK1:", "DEVICELINK2:"},
        {{"lostAfter", 2}, {"probeMs", kProbeMs}, {"probeMaxMs", kProbeMs}});
  ASSERT_TRUE(WaitFor([](const json& s) {
    return TagOf(s, "DEVICELINK1:").at("value") == true && TagOf(s, "DEVICELINK2:").at("value") == true;
  }));

  SetFault(2, "silent");
  ASSERT_TRUE(WaitFor([](const json& s) { return TagOf(s, "DEVICELINK2:").at("value") == false; }));
  json lost = Snapshot();
  EXPECT_EQ(TagOf(lost, "DEVICELINK1:").at("value"), true);
  EXPECT_EQ(TagOf(lost, "COMMLINK").at("value"), true) << "one device still answers";
  EXPECT_EQ(TagOf(lost, "PV2:0").at("link"), false);
  EXPECT_GE(Count(DeviceOf(lost, 2), "timeouts"), 2 * 2) << "two transactions of a request and its retry";
  EXPECT_GE(Count(DeviceOf(lost, 2), "retries"), 2);

  // While lost, the device is only probed now and then, and the other keeps its pace.
  const auto since = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&](const json& s) { return s.at("scans").get<int>() >= lost.at("scans").get<int>() + 30; }));
  const json later = Snapshot();
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
  const int rounds = later.at("scans").get<int>() - lost.at("scans").get<int>();
  const int asked = Count(DeviceOf(later, 2), "requests") - Count(DeviceOf(lost, 2), "requests");
  EXPECT_LE(asked, elapsedMs / kProbeMs + 1) << rounds << " rounds in " << elapsedMs << " ms";
  EXPECT_GE(Count(DeviceOf(later, 1), "good") - Count(DeviceOf(lost, 1), "good"), rounds - 1);

  SetFault(2, "none");
  ASSERT_TRUE(WaitFor([](const json& s) {
    return TagOf(s, "DEVICELINK2:").at("value") == true && TagOf(s, "PV2:0").at("ageMs").get<int>() < 1000;
  }));

  SetFault(1, "silent");
  SetFault(2, "silent");
  ASSERT_TRUE(WaitFor([](const json& s) { return TagOf(s, "COMMLINK").at("value") == false; }));
  EXPECT_EQ(ReadText(2), "0");
  SetFault(1, "none");
  ASSERT_TRUE(WaitFor([](const json& s) { return TagOf(s, "COMMLINK").at("value") == true; }));
}

TEST_F(EndToEnd, CountsAWrongChecksumAndDecodesNothing) {
  Start({"PV2:0", "PARM2:25", "PV1:0"});
  ASSERT_TRUE(WaitFor([](const json& s) { return !TagOf(s, "PARM2:25").at("ageMs").is_null(); }));
  SetFault(2, "badsum");
  ASSERT_TRUE(WaitFor([](const json& s) { return Count(DeviceOf(s, 2), "checksumErrors") >= 2; }));
  const json before = Snapshot();
  ASSERT_TRUE(WaitFor([&](const json& s) {
    return Count(DeviceOf(s, 2), "checksumErrors") >= Count(DeviceOf(before, 2), "checksumErrors") + 4;
  }));
  const json after = Snapshot();
  EXPECT_EQ(DeviceOf(after, 2).at("good"), DeviceOf(before, 2).at("good")) << "a corrupt reply counted as good";
  EXPECT_GE(TagOf(after, "PV2:0").at("ageMs").get<int>(), TagOf(before, "PV2:0").at("ageMs").get<int>())
      << "a corrupt reply was decoded";
  EXPECT_EQ(TagOf(after, "PARM2:25").at("value"), TagOf(before, "PARM2:25").at("value"));
  EXPECT_EQ(DeviceOf(after, 2).at("timeouts"), 0);
  EXPECT_GT(Count(DeviceOf(after, 1), "good"), Count(DeviceOf(before, 1), "good"));
}

TEST_F(EndToEnd, SendsNothingWhileTheLinkIsGoneAndCountsLineDownInstead) {
  Start({"PV1:0", "PARM2:25", "COMMLINK"}, {{"transport", line_->TcpTransport()}, {"lostAfter", 2}});
  ASSERT_TRUE(WaitFor([](const json& s) { return s.at("commLink") == true && Count(DeviceOf(s, 2), "good") >= 2; }));

  std::string error;
  ASSERT_TRUE(line_->SetTcpUp(false, &error)) << error;
  // The snapshot stays readable with the system's text of the failure, whatever its language
  // (under Wine with code page 936 it is Chinese).
  ASSERT_TRUE(WaitFor([](const json& s) {
    return s.at("commLink") == false && Count(DeviceOf(s, 1), "lineDown") >= 3 && s.at("lineError") != "";
  }));
  const json down = Snapshot();
  ASSERT_TRUE(WaitFor(
      [&](const json& s) { return Count(DeviceOf(s, 1), "lineDown") >= Count(DeviceOf(down, 1), "lineDown") + 3; }));
  const json later = Snapshot();
  for (int slot : {1, 2}) {
    for (const char* counter : {"requests", "timeouts", "good"}) {
      EXPECT_EQ(DeviceOf(later, slot).at(counter), DeviceOf(down, slot).at(counter))
          << "slot " << slot << " " << counter;
    }
  }
  EXPECT_EQ(TagOf(later, "COMMLINK").at("value"), false);

  ASSERT_TRUE(line_->SetTcpUp(true, &error)) << error;
  ASSERT_TRUE(WaitFor([&](const json& s) {
    return s.at("commLink") == true && s.at("lineError") == "" &&
           Count(DeviceOf(s, 2), "good") >= Count(DeviceOf(later, 2), "good") + 2;
  }));
  EXPECT_EQ(TagOf(Snapshot(), "PARM2:25").at("value"), ParameterAsTag(*line_->Parameter(2, kFreeParameter)));
}

// Replies that come after the time-out, by a margin the drain after a time-out still hears:
// 100 ms after it, and 250 ms after the request (two and a half time-outs).
class LateDevice : public EndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(LateDevice, NeverMixesUpParametersAndSettlesOnAWiderTimeout) {
  // The replies to the two parameter requests of instrument 2 differ only in their parameter
  // field, so a late reply to one taken for the other would show in the tags.
  const int parm0 = ParameterAsTag(*line_->Parameter(2, sim::kSetPoint));
  const int parm25 = ParameterAsTag(*line_->Parameter(2, kFreeParameter));
  ASSERT_NE(parm0, parm25);
  Start({"PV2:0", "PARM2:25", "PARM2:0", "PV1:0"}, {{"lostAfter", 1000}});
  // Every snapshot on the way: a parameter tag shows its own parameter or nothing yet.
  const auto rightValues = [&](const json& s) {
    for (const auto& [address, value] : {std::pair{"PARM2:25", parm25}, std::pair{"PARM2:0", parm0}}) {
      const json& tag = TagOf(s, address);
      if (!tag.at("value").is_null() && tag.at("value") != value) {
        ADD_FAILURE() << address << " shows " << tag.at("value") << " instead of " << value << ": " << s.dump();
      }
    }
  };
  ASSERT_TRUE(WaitFor([](const json& s) { return !TagOf(s, "PARM2:0").at("ageMs").is_null(); }));
  ASSERT_EQ(DeviceOf(Snapshot(), 2).at("timeoutMs"), kTimeoutMs);

  SetFault(2, GetParam());
  // Its replies come late, heard in its own quiet or in another device's window.
  ASSERT_TRUE(WaitFor([&](const json& s) {
    rightValues(s);
    return Count(DeviceOf(s, 2), "late") + Count(DeviceOf(s, 2), "timeouts") >= 1 &&
           DeviceOf(s, 2).at("timeoutMs").get<int>() > kTimeoutMs;
  }));
  // Once the time-out is wide enough, the replies come in time and no more come late.
  const json widened = Snapshot();
  ASSERT_TRUE(WaitFor([&](const json& s) {
    rightValues(s);
    return Count(DeviceOf(s, 2), "good") >= Count(DeviceOf(widened, 2), "good") + 20;
  }));
  const json settled = Snapshot();
  ASSERT_TRUE(WaitFor([&](const json& s) {
    rightValues(s);
    return Count(DeviceOf(s, 2), "good") >= Count(DeviceOf(settled, 2), "good") + 10;
  }));
  const json after = Snapshot();
  rightValues(after);
  EXPECT_EQ(DeviceOf(after, 2).at("late"), DeviceOf(settled, 2).at("late")) << "replies still come late";
  EXPECT_EQ(DeviceOf(after, 2).at("timeouts"), DeviceOf(settled, 2).at("timeouts"));
  EXPECT_EQ(DeviceOf(after, 2).at("checksumErrors"), 0);
  const int timeout = DeviceOf(after, 2).at("timeoutMs");
  EXPECT_GT(timeout, kTimeoutMs);
  EXPECT_LE(timeout, 5000);
  EXPECT_EQ(DeviceOf(after, 1).at("timeoutMs"), kTimeoutMs) << "the healthy device keeps its own time-out";

  // Answering in time again, the device's time-out narrows back to the configured one.
  SetFault(2, "none");
  ASSERT_TRUE(WaitFor([&](const json& s) {
    rightValues(s);
    return DeviceOf(s, 2).at("timeoutMs") == kTimeoutMs;
  }));
}

INSTANTIATE_TEST_SUITE_P(Faults, LateDevice, ::testing::Values("late:100", "slow:250"),
                         [](const auto& info) { return std::string(info.param).substr(0, 4); });
