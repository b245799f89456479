// A device that stops answering, answers with a wrong checksum or answers late, while the
// reference kernel polls it beside a healthy one.
#include "EndToEnd.h"

using nlohmann::json;

namespace {

int Count(const json& device, const char* counter) { return device.at(counter).get<int>(); }

}  // namespace

TEST_F(EndToEnd, LosesASilentDeviceAndFindsItAgain) {
  constexpr int kPollEvery = 4;
  Start({"PV1:0", "PV2:0", "COMMLINK", "DEVICELINK1:", "DEVICELINK2:"},
        {{"lostAfter", 2}, {"lostPollEvery", kPollEvery}});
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

  // While lost, the device is asked only every few rounds, and the other keeps its pace.
  ASSERT_TRUE(WaitFor([&](const json& s) { return s.at("scans").get<int>() >= lost.at("scans").get<int>() + 4 * kPollEvery; }));
  const json later = Snapshot();
  const int rounds = later.at("scans").get<int>() - lost.at("scans").get<int>();
  const int asked = Count(DeviceOf(later, 2), "requests") - Count(DeviceOf(lost, 2), "requests");
  EXPECT_LE(asked, 2 * (rounds / kPollEvery + 1)) << rounds << " rounds";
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

TEST_F(EndToEnd, NeverTakesALateReplyForTheNextRequest) {
  // The replies to the two requests of instrument 2 differ in their parameter field, so a late
  // reply to the first taken for the second would show in PARM2:25.
  ASSERT_NE(line_->Parameter(2, 0), line_->Parameter(2, 25));
  const int parm25 = ParameterAsTag(*line_->Parameter(2, 25));
  Start({"PV2:0", "PARM2:25", "PARM2:0", "PV1:0"}, {{"lostAfter", 1000}});
  ASSERT_TRUE(WaitFor([](const json& s) { return !TagOf(s, "PARM2:25").at("ageMs").is_null(); }));
  ASSERT_EQ(TagOf(Snapshot(), "PARM2:25").at("value"), parm25);

  SetFault(2, "late:" + std::to_string(kTimeoutMs));
  ASSERT_TRUE(WaitFor([](const json& s) { return Count(DeviceOf(s, 2), "timeouts") >= 8; }));
  const json late = Snapshot();
  EXPECT_EQ(TagOf(late, "PARM2:25").at("value"), parm25);
  EXPECT_EQ(TagOf(late, "PARM2:0").at("value"), ParameterAsTag(*line_->Parameter(2, 0)));
  EXPECT_EQ(DeviceOf(late, 2).at("checksumErrors"), 0);

  SetFault(2, "none");
  const int good = Count(DeviceOf(late, 2), "good");
  ASSERT_TRUE(WaitFor([&](const json& s) { return Count(DeviceOf(s, 2), "good") >= good + 6; }));
  EXPECT_EQ(TagOf(Snapshot(), "PARM2:25").at("value"), parm25);
}
