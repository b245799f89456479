// The channel's state as the web view gets it: each tag's register and slot from the one
// address parse, and whether the instruments are the bench host's own simulated ones.
#include <gtest/gtest.h>

#include "ChannelState.h"

namespace {

using namespace bench;

TEST(ChannelState, EachTagCarriesItsRegisterAndSlot) {
  Snapshot snapshot;
  for (const char* address : {"parm1:25", "PV$A:0", "PV0", "COMMLINK", "devicelink5:", "PV999:0"}) {
    TagState tag;
    tag.address = address;
    snapshot.tags.push_back(tag);
  }
  const nlohmann::json state = ChannelStateJson(snapshot, "tcp:127.0.0.1:4001", "TCP4001", false);
  const nlohmann::json expected[][2] = {
      {"PARM", 1}, {"PV", 10}, {"PV", nullptr}, {"COMMLINK", nullptr}, {"DEVICELINK", 5}, {nullptr, nullptr},
  };
  ASSERT_EQ(state["tags"].size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const nlohmann::json& tag = state["tags"][i];
    EXPECT_EQ(tag["register"], expected[i][0]) << tag;
    EXPECT_EQ(tag["slot"], expected[i][1]) << tag;
  }
  EXPECT_EQ(state["simulated"], false);
  EXPECT_EQ(ChannelStateJson(snapshot, "serial:/dev/pts/3:115200:8N1", "sim", true)["simulated"], true);
}

}  // namespace
