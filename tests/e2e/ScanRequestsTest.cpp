// How many requests a scan costs: a device's live values ride on its parameter read, so a scan
// of PV and PARM tags of each device sends one request per device, in whatever order the tags
// are given.
#include "EndToEnd.h"

using nlohmann::json;

TEST_F(EndToEnd, AScanOfLiveValuesAndAParameterTakesOneRequestPerDevice) {
  // Device 1's PV is built before its parameter tag, device 2's after it.
  Start({"PV1:0", "SVR1:0", "PARM1:25", "PARM2:25", "PV2:0", "COMMLINK"});
  ASSERT_TRUE(WaitFor([](const json& s) {
    for (const char* a : {"PV1:0", "SVR1:0", "PARM1:25", "PARM2:25", "PV2:0"}) {
      if (TagOf(s, a).at("ageMs").is_null()) return false;
    }
    return s.at("scans") >= 3;
  }));
  const json s = Snapshot();
  const int scans = s.at("scans");
  for (int slot : {1, 2}) {
    // Complete rounds, and perhaps the request of a round under way.
    const json& device = DeviceOf(s, slot);
    EXPECT_GE(device.at("requests").get<int>(), scans) << "slot " << slot;
    EXPECT_LE(device.at("requests").get<int>(), scans + 1) << "slot " << slot << "\n" << s.dump(1);
    EXPECT_EQ(device.at("timeouts"), 0) << "slot " << slot;
    EXPECT_EQ(TagOf(s, "PARM" + std::to_string(slot) + ":25").at("value"),
              ParameterAsTag(*line_->Parameter(static_cast<uint8_t>(slot), kFreeParameter)));
  }
  EXPECT_EQ(TagOf(s, "PV1:0").at("link"), true);
  EXPECT_EQ(TagOf(s, "PV2:0").at("link"), true);
}
