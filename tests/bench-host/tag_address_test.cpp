// Tag addresses as the bench host and its services read them: each form with its name, slot and
// levels; and the same verdict as the driver itself over a channel with configured slots.
#include <gtest/gtest.h>

#include "ChannelSession.h"
#include "OwnSimulator.h"
#include "TagAddress.h"

namespace {

using namespace bench;

TEST(TagAddress, EachFormGivesItsNameSlotAndLevels) {
  using Form = TagAddress::Form;
  struct Case {
    const char* text;
    Form form;
    const char* name;
    int slot;  // -1: none
    std::vector<int> levels;
    bool parameter;
  } cases[] = {
      {"PV1:0", Form::Register, "PV", 1, {0}, false},
      {"parm1:25", Form::Register, "PARM", 1, {25}, true},
      {"Parm12:025", Form::Register, "PARM", 12, {25}, true},
      {"ALARM2:0.3", Form::Register, "ALARM", 2, {0, 3}, false},
      {"q_sum255:0", Form::Register, "Q_SUM", 255, {0}, false},
      {"PV01:0", Form::Register, "PV", 1, {0}, false},
      {"PV$A:0", Form::Register, "PV", 10, {0}, false},
      {"PV+3:0", Form::Register, "PV", 3, {0}, false},
      {"PV0", Form::Register, "PV", -1, {0}, false},
      {"PARM0", Form::Register, "PARM", -1, {0}, true},
      {"COMMLINK", Form::ChannelLink, "COMMLINK", -1, {}, false},
      {"EnCommLink", Form::ChannelLink, "ENCOMMLINK", -1, {}, false},
      {"DEVICELINK5:", Form::DeviceLink, "DEVICELINK", 5, {}, false},
      {"endevicelink$ff:", Form::DeviceLink, "ENDEVICELINK", 255, {}, false},
  };
  for (const Case& c : cases) {
    const std::optional<TagAddress> address = ParseTagAddress(c.text);
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(address->form, c.form) << c.text;
    EXPECT_EQ(address->name, c.name) << c.text;
    EXPECT_EQ(address->slot.value_or(-1), c.slot) << c.text;
    EXPECT_EQ(address->levels, c.levels) << c.text;
    EXPECT_EQ(address->IsParameter(), c.parameter) << c.text;
    EXPECT_EQ(address->IsLink(), c.form != Form::Register) << c.text;
  }
  // No address: a slot past 255, below 0 or not a number, no levels or an empty one, no name.
  for (const char* text : {"PV999:0", "PV256:0", "PV-1:0", "PV:0", "PV1:", "PV1:0.", "PV", ":1", "",
                           "DEVICELINK:", "DEVICELINK5", "DEVICELINK256:", "XDEVICELINK5:", "PV99999999999:0"})
    EXPECT_FALSE(ParseTagAddress(text)) << text;
}

TEST(TagAddress, SameTagComparesWhatTheAddressesName) {
  EXPECT_TRUE(SameTag("parm1:025", "PARM1:25"));
  EXPECT_TRUE(SameTag("PV$A:0", "pv10:0"));
  EXPECT_TRUE(SameTag("devicelink1:", "DEVICELINK01:"));
  EXPECT_TRUE(SameTag("not an address", "not an address"));
  EXPECT_FALSE(SameTag("PARM1:25", "PARM1:26"));
  EXPECT_FALSE(SameTag("PV0", "PV1:0")) << "no slot is the driver's choice, not slot 1";
  EXPECT_FALSE(SameTag("DEVICELINK1:", "ENDEVICELINK1:"));
  EXPECT_FALSE(SameTag("PV999:0", "pv999:0")) << "no address: only the same text";
}

// The driver's own verdict on each address over slots 1 and 10: every address it accepts is
// parsed with the slot it names, and the addresses the parse refuses are refused by it too.
TEST(TagAddress, AgreesWithTheDriverOnEveryAddressItAccepts) {
  struct Case {
    const char* text;
    int slot;  // the slot the driver polls it in; -1: none named
  };
  const Case accepted[] = {
      {"PV1:0", 1},     {"parm1:25", 1},    {"Parm10:199", 10},    {"alarm10:0.7", 10},  {"PV01:0", 1},
      {"PV$A:0", 10},   {"q_sum1:0", 1},    {"mv+10:0", 10},       {"PV0", -1},          {"commlink", -1},
      {"COMMLINK", -1}, {"ENCOMMLINK", -1}, {"devicelink10:", 10}, {"DEVICELINK$1:", 1},
  };
  const char* const refused[] = {"PV999:0", "PV256:0",     "PV-1:0",      "PV:0",
                                 "PV1:",    "DEVICELINK:", "DEVICELINK1", "PV1X:0"};
  Settings settings;
  settings.devices = {{1, 1}, {10, 2}};
  for (const Case& c : accepted) settings.tags.push_back(c.text);
  for (const char* text : refused) settings.tags.push_back(text);
  OwnSimulator own;
  std::string error;
  const kalvera::Result<void> started = StartOwnSimulator(settings.devices, false, &own);
  ASSERT_TRUE(started) << started.Error();
  settings.transport = own.transport;
  ChannelSession channel;
  const kalvera::Result<void> opened = channel.Open(settings);
  ASSERT_TRUE(opened) << opened.Error();
  const kalvera::Result<Snapshot> scanned = channel.WaitForScans(1, channel.RoundLimitMs());
  ASSERT_TRUE(scanned) << scanned.Error();
  const Snapshot& snapshot = *scanned;
  ASSERT_EQ(snapshot.tags.size(), settings.tags.size());
  size_t i = 0;
  for (const Case& c : accepted) {
    EXPECT_TRUE(snapshot.tags[i++].accepted) << c.text << " is taken by the driver";
    const std::optional<TagAddress> address = ParseTagAddress(c.text);
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(address->slot.value_or(-1), c.slot) << c.text;
  }
  for (const char* text : refused) {
    EXPECT_FALSE(snapshot.tags[i++].accepted) << text << " is refused by the driver";
    EXPECT_FALSE(ParseTagAddress(text)) << text;
  }
  EXPECT_EQ(channel.Close(), 0);
}

}  // namespace
