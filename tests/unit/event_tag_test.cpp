// Tag address resolution through ValidateTag: register, device slot, levels, instrument address
// and range checks; the default device and the integer syntax of address texts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/ConstDef.h"
#include "event_fixture.h"
#include "events/TextToInt.h"

namespace {

struct TagCase {
  const char16_t* address;
  int32_t status;
  int16_t accepted;
  int32_t registerType;
  int32_t dataType;
  int32_t deviceIndex;
  int32_t level0;
  int32_t level1;
  int32_t instrument;  // device level 0
};

// Slot 1 holds instrument 5, slot 2 instrument 3; everything else is unused.
const TagCase kTagCases[] = {
    {u"PV1:0", 0, -1, 0, 0, 1, 0, -1, 5},
    {u"pv1:0", 0, -1, 0, 0, 1, 0, -1, 5},
    {u"PV0", 0, -1, 0, 0, 2, 0, -1, 3},   // default device: smallest instrument address
    {u"PV", 1, 0, 0, 0, 2, -1, -1, -1},   // nothing after the name
    {u"PV1:1", 1, 0, 0, 0, 1, 1, -1, 5},  // level 0 beyond {0, 0}
    {u"SVR2:0", 0, -1, 1, 0, 2, 0, -1, 3},
    {u"PARM1:199", 0, -1, 3, 2, 1, 199, -1, 5},
    {u"PARM1:200", 1, 0, 3, 2, 1, 200, -1, 5},
    {u"PARM1:0.1", 1, 0, 3, 2, 1, 0, 1, 5},   // PARM has no level 1
    {u"PARM1:1F", 1, 0, 3, 2, 1, -1, -1, 5},  // levels are decimal
    {u"ALARM1:0", 0, -1, 2, 0, 1, 0, -1, 5},
    {u"ALARM1:0.7", 0, -1, 2, 0, 1, 0, 7, 5},
    {u"ALARM1:0.8", 1, 0, 2, 0, 1, 0, 8, 5},
    {u"PV1:0.x", 0, -1, 0, 0, 1, 0, -1, 5},  // level 1 not a number reads as absent
    {u"PV1:", 1, 0, 0, 0, 1, -1, -1, -1},    // empty level text
    {u"PV:0", 1, 0, 0, 0, 2, -1, -1, 3},     // ":0" is the level text
    {u"PVx:0", 1, 0, 0, 0, -1, 0, -1, -1},   // device number not a number
    {u"PV3:0", 1, 0, 0, 0, 3, 0, -1, -1},    // unused slot
    {u"PV256:0", 1, 0, 0, 0, 256, 0, -1, -1},
    {u"PV$2:0", 0, -1, 0, 0, 2, 0, -1, 3},
    {u"Q_SUM1:0", 0, -1, 4, 0, 1, 0, -1, 5},
    {u"MV2:0", 0, -1, 5, 0, 2, 0, -1, 3},
    {u"XY1:0", 1, 0, -1, -1, -1, -1, -1, -1},
    {u" PV1:0", 1, 0, -1, -1, -1, -1, -1, -1},
    {u"", 1, 0, -1, -1, -1, -1, -1, -1},
};

TEST(ValidateTag, ResolvesAddressesAgainstTheBlock) {
  for (const TagCase& c : kTagCases) {
    HostedEvent<> ch;
    UseSlot(ch.Block(), 1, "5");
    UseSlot(ch.Block(), 2, "3");
    int16_t accepted;
    int32_t status;
    IntfPtr<KernelTag> tag = ch.Validate(c.address, accepted, status);
    SCOPED_TRACE(std::string(c.address, c.address + std::char_traits<char16_t>::length(c.address)));
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(tag->RegisterType(), c.registerType);
    EXPECT_EQ(tag->DataType(), c.dataType);
    EXPECT_EQ(tag->DeviceIndex(), c.deviceIndex);
    EXPECT_EQ(tag->Level(0), c.level0);
    EXPECT_EQ(tag->Level(1), c.level1);
    EXPECT_EQ(tag->DeviceLevel(0), c.instrument);
    EXPECT_EQ(tag->DeviceLevel(1), -1);
    if (c.status == 0) {
      EXPECT_EQ(tag->DeviceType(), 1);
      EXPECT_EQ(tag->TypeFlag(), std::optional<bool>(false));
      EXPECT_EQ(tag->RegisterName(), U16(RegisterNames[c.registerType]));
      EXPECT_FALSE(tag->Raw().has_value());
    }
  }
}

// Slot numbers end at the table: 255 is the last slot, 256 lies past it. The bytes after the
// table (the property texts) are filled, so that reading them as a slot would find one in use
// and writing its cached address would show. Slot 255 already caches its instrument address, so
// no row has anything to write.
TEST(ValidateTag, SlotNumbersEndAtTheTableAndTheBytesPastItStayUntouched) {
  struct Row {
    const char16_t* address;
    int32_t status;
    int16_t accepted;
  };
  const Row rows[] = {
      {u"PV255:0", 0, -1},        {u"PV256:0", 1, 0},        {u"PARM256:7", 1, 0},         {u"ALARM256:0.3", 1, 0},
      {u"DEVICELINK255:", 0, -1}, {u"DEVICELINK256:", 0, 0}, {u"ENDEVICELINK255:", 0, -1}, {u"ENDEVICELINK256:", 0, 0},
  };
  for (const Row& r : rows) {
    HostedEvent<> ch;
    PDB& block = ch.Block();
    UseSlot(block, 255, "9");
    block.Devices[255].AddressValue = 9;
    std::memset(&block.ExtProps, 0x01, sizeof block.ExtProps);
    std::vector<uint8_t> before(sizeof block);
    std::memcpy(before.data(), &block, sizeof block);
    int16_t accepted;
    int32_t status;
    ch.Validate(r.address, accepted, status);
    SCOPED_TRACE(std::string(r.address, r.address + std::char_traits<char16_t>::length(r.address)));
    EXPECT_EQ(status, r.status);
    EXPECT_EQ(accepted, r.accepted);
    EXPECT_EQ(std::memcmp(before.data(), &block, sizeof block), 0) << "the block was written";
  }
}

TEST(ValidateTag, CachesTheInstrumentAddressInTheSlot) {
  HostedEvent<> ch;
  UseSlot(ch.Block(), 1, "5.9");
  UseSlot(ch.Block(), 4, "x");
  int16_t accepted;
  int32_t status;
  IntfPtr<KernelTag> tag = ch.Validate(u"PV1:0", accepted, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(tag->DeviceLevel(0), 5);
  // The block's fields are packed: each is read into a value before it is compared.
  const int32_t cached = ch.Block().Devices[1].AddressValue;
  EXPECT_EQ(cached, 5);
  tag = ch.Validate(u"PV4:0", accepted, status);  // an address that is not a number is kept as -1
  const int32_t unparsed = ch.Block().Devices[4].AddressValue;
  EXPECT_EQ(unparsed, -1);
  EXPECT_EQ(tag->DeviceLevel(0), -1);
  EXPECT_EQ(status, 0);
}

TEST(ValidateTag, RefusesDevicesWithoutAnOwningBridge) {
  TMyEvent orphan(nullptr);
  UseSlot(orphan.Block(), 1, "5");
  IntfPtr<KernelTag> tag = KernelTag::Create(u"PV1:0");
  int16_t accepted = 3;
  EXPECT_EQ(orphan.Events()->ValidateTag(tag.Get(), &accepted), 1);
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(tag->DeviceLevel(0), -1);
}

TEST(ValidateTag, WithoutADefaultDeviceAnAddressNeedsItsNumber) {
  HostedEvent<> ch;
  int16_t accepted;
  int32_t status;
  IntfPtr<KernelTag> tag = ch.Validate(u"PV0", accepted, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(tag->DeviceIndex(), -1);
}

TEST(LowestDevice, PicksTheUsedSlotWithTheSmallestInstrumentAddress) {
  struct Slot {
    int index;
    const char* address;
  };
  struct Case {
    std::vector<Slot> slots;
    int32_t expected;
  } cases[] = {
      {{{4, "7"}, {9, "2.1"}}, 9},
      {{{6, "3"}, {2, "3"}}, 2},  // a tie goes to the lower slot
      {{}, -1},
      {{{4, "7"}, {5, ""}}, -1},  // one address that is not a number spoils all
      {{{4, "7"}, {5, "a"}}, -1},
      {{{1, "65535"}, {2, "70000"}}, -1},
      {{{1, "65534"}}, 1},
      {{{3, "-1"}, {1, "0"}}, 3},
  };
  for (const Case& c : cases) {
    TDriverBridge owner;
    TDrEvent event(&owner);
    for (const Slot& s : c.slots) UseSlot(event.Block(), s.index, s.address);
    EXPECT_EQ(event.LowestDevice(), c.expected);
  }
}

TEST(TextToInt, ReadsDecimalAndDollarHexWithinThirtyTwoBits) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"", -1},
      {"0", 0},
      {"26", 26},
      {"$1A", 26},
      {"$1a", 26},
      {"-5", -5},
      {"+7", 7},
      {"-1", -1},
      {"12a", -1},
      {"a", -1},
      {"$", -1},
      {"-", -1},
      {" 5", -1},
      {"5 ", -1},
      {"1.5", -1},
      {"0x1A", -1},
      {"2147483647", 2147483647},
      {"2147483648", -1},
      {"-2147483648", INT32_MIN},
      {"-2147483649", -1},
      {"99999999999999999999", -1},
      {"$7FFFFFFF", INT32_MAX},
      {"$FFFFFFFF", -1},
      {"$100000000", -1},
      {"\xB2\xE2", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(ParseInt32("-1"), std::optional<int32_t>(-1));
  EXPECT_EQ(ParseInt32("x"), std::nullopt);
}

}  // namespace
