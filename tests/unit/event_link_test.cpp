// Link-status tags through ValidateTag: the four forms, their register name, raw flag, data type
// and device slot, and what is left unset when a form is incomplete.
#include <gtest/gtest.h>

#include "event_fixture.h"

namespace {

// An address and what validating it should leave in the tag. -1 in dataType or deviceIndex and an
// empty raw flag stand for values never set; with status 1 only accepted and the device index are
// compared.
struct LinkCase {
  const char16_t* address;
  int32_t status;
  int16_t accepted;
  const char16_t* registerName;  // empty: never set
  std::optional<bool> raw;
  int32_t dataType;
  int32_t deviceIndex;
};

// Slot 5 (instrument 9) and slot 7 (instrument 4) are used, slot 6 is not.
const LinkCase kLinkCases[] = {
    {u"COMMLINK", 0, -1, u"COMMLINK", true, 0, 7},
    {u"commlink", 0, -1, u"COMMLINK", true, 0, 7},
    {u"CommLink", 0, -1, u"COMMLINK", true, 0, 7},
    {u"ENCOMMLINK", 0, -1, u"ENCOMMLINK", true, 2, 7},
    {u" COMMLINK", 1, 0, u"", std::nullopt, -1, -1},
    {u"COMMLINK ", 1, 0, u"", std::nullopt, -1, -1},
    {u"DEVICELINK5:", 0, -1, u"DEVICELINK", true, 0, 5},
    {u"DEVICELINK6:", 0, 0, u"DEVICELINK", true, 0, 6},
    {u"devicelink5:", 0, -1, u"DEVICELINK", true, 0, 5},
    {u"ENDEVICELINK5:", 0, -1, u"ENDEVICELINK", true, 2, 5},
    {u"endevicelink7:", 0, -1, u"ENDEVICELINK", true, 2, 7},
    {u"DEVICELINK5", 0, 0, u"", std::nullopt, -1, -1},
    {u"DEVICELINK:", 0, 0, u"DEVICELINK", true, 0, -1},
    {u"ENDEVICELINK:", 0, 0, u"ENDEVICELINK", true, 2, -1},
    {u"DEVICELINK-1:", 0, 0, u"DEVICELINK", true, 0, -1},
    {u"DEVICELINK300:", 0, 0, u"DEVICELINK", true, 0, 300},
    {u"DEVICELINK$5:", 0, -1, u"DEVICELINK", true, 0, 5},
    {u"XDEVICELINK5:", 0, 0, u"DEVICELINK", true, 0, -1},
    {u"DEVICELINKx:", 0, 0, u"DEVICELINK", true, 0, -1},
    {u"\u4EEADEVICELINK5:", 0, 0, u"DEVICELINK", true, 0, -1},  // a character before the keyword
};

// Status and acceptance are separate: a refused address can still answer status 0 and leave its
// keyword, raw flag and data type in the tag. Without the colon nothing is set at all. The EN
// forms have data type 2, the others 0. A slot number is kept even if the slot is unused (6) or
// beyond the block (300).
TEST(ResolveLinkTag, RecognisesTheFourForms) {
  for (const LinkCase& c : kLinkCases) {
    HostedEvent<> ch;
    UseSlot(ch.Block(), 5, "9");
    UseSlot(ch.Block(), 7, "4");
    int16_t accepted;
    int32_t status;
    IntfPtr<KernelTag> tag = ch.Validate(c.address, accepted, status);
    const std::u16string address = c.address;
    // Only a label for failure messages: each character is narrowed to one byte, so a non-ASCII
    // one does not show correctly.
    SCOPED_TRACE(std::string(address.begin(), address.end()));
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(accepted, c.accepted);
    if (c.status == 0) {
      EXPECT_EQ(tag->RegisterName(), c.registerName);
      EXPECT_EQ(tag->Raw(), c.raw);
      EXPECT_EQ(tag->DataType(), c.dataType);
    }
    EXPECT_EQ(tag->DeviceIndex(), c.deviceIndex);
    if (c.status == 0) {
      EXPECT_EQ(tag->RegisterType(), -1);  // nothing else is set on a link-status tag
      EXPECT_EQ(tag->Level(0), -1);
      EXPECT_EQ(tag->DeviceLevel(0), -1);
      EXPECT_EQ(tag->DeviceType(), -1);
    }
  }
}

// The channel forms do not depend on a device: with no used slot they are accepted and the device
// index stays -1.
TEST(ResolveLinkTag, ChannelLinkWithoutADefaultDeviceIsStillAccepted) {
  HostedEvent<> ch;
  int16_t accepted;
  int32_t status;
  IntfPtr<KernelTag> tag = ch.Validate(u"COMMLINK", accepted, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(accepted, -1);
  EXPECT_EQ(tag->DeviceIndex(), -1);
  // The slot is used now, but its address is no number, so it cannot serve as the default device
  // either.
  UseSlot(ch.Block(), 2, "oops");
  tag = ch.Validate(u"ENCOMMLINK", accepted, status);
  EXPECT_EQ(accepted, -1);
  EXPECT_EQ(tag->DeviceIndex(), -1);
}

}  // namespace
