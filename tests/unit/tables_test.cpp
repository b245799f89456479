// The register kinds, one row each, against every table that holds them; the register tables as
// the host receives them, the register lookup by name, and the address ranges as tag validation
// applies them.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "KernelTagMgr.h"
#include "config/ConstDef.h"
#include "config/SysTexts.h"
#include "event_fixture.h"

namespace {

// Everything the driver's tables say about one register kind, in the order of RegisterType.
struct KindRow {
  RegisterType kind;
  const char* name;
  const char* description;  // code page 936 bytes, as the host must receive them
  uint8_t dataType;
  double maximum;
  double minimum;
  LevelRange level0, level1;  // {-1, -1}: the kind has no such level
  // What a read reply of the instrument stores in a tag of this kind in the kept tag list:
  // kLiveReply's PV 250, SVR 300, MV 50 and ALARM 5. PARM tags take their value only from the
  // command they ride on, so the tag keeps its 11.
  uint16_t liveType;
  double liveValue;
};

const char16_t kLiveReply[] = u"FA002C013205FA005308";

const KindRow kKinds[] = {
    {RegPV,
     "PV",
     "\xB6\xC1\xC8\xA1\xD2\xC7\xB1\xED\xB2\xE2\xC1\xBF\xD6\xB5",
     0,
     30000,
     -9999,
     {0, 0},
     {-1, -1},
     plat::VtI4,
     250},
    {RegSVR,
     "SVR",
     "\xB6\xC1\xC8\xA1\xD2\xC7\xB1\xED\xB8\xB1\xB2\xE2\xC1\xBF\xD6\xB5",
     0,
     30000,
     -9999,
     {0, 0},
     {-1, -1},
     plat::VtI4,
     300},
    {RegALARM,
     "ALARM",
     "\xB6\xC1\xC8\xA1\xD2\xC7\xB1\xED\xB1\xA8\xBE\xAF\xD6\xB5",
     0,
     255,
     0,
     {0, 0},
     {0, 7},
     plat::VtI4,
     5},
    {RegPARM,
     "PARM",
     "\xB6\xC1\xC8\xA1|\xC9\xE8\xB6\xA8\xD2\xC7\xB1\xED\xB2\xCE\xCA\xFD\xD6\xB5",
     2,
     30000,
     -9999,
     {0, 199},
     {-1, -1},
     plat::VtI4,
     11},
    {RegQ_SUM,
     "Q_SUM",
     "\xB6\xC1\xC8\xA1\xC0\xDB\xBB\xFD\xC1\xF7\xC1\xBF",
     0,
     999999999,
     0,
     {0, 0},
     {-1, -1},
     plat::VtR8,
     50030},  // 300 tenths and 50 thousands
    {RegMV, "MV", "\xB6\xC1\xC8\xA1\xD2\xC7\xB1\xEDMV\xD6\xB5", 0, 255, 0, {0, 0}, {-1, -1}, plat::VtI4, 50},
};

// A tag of the kind at instrument 1, holding 11, after a read command of the instrument has
// decoded kLiveReply.
IntfPtr<KernelTag> AfterLiveReply(RegisterType kind) {
  HostedEvent<> ch;
  IntfPtr<KernelTag> first = KernelTag::Create(), tag = KernelTag::Create();
  for (KernelTag* t : {first.Get(), tag.Get()}) {
    t->SetDeviceLevel(0, 1);
    t->SetLevel(0, 0);
  }
  first->SetRegisterType(RegPV);
  tag->SetRegisterType(kind);
  tag->SetValue(plat::OwnedVariant::Int32(11));
  IntfPtr<KernelTagMgr> tags = KernelTagMgr::Create();
  tags->Add(tag.Get());
  IntfPtr<KernelCommand> build = KernelCommand::Create();
  EXPECT_EQ(ch.events.BuildRequest(first.Get(), build.Get(), nullptr, tags.Get()), 0);  // keeps the tag list
  IntfPtr<KernelCommand> cmd = KernelCommand::Create();
  cmd->AddTag(first.Get());
  EXPECT_EQ(ch.events.DecodeResponse(plat::WideString(kLiveReply).Get(), cmd.Get()), 0);
  return tag;
}

// The kinds live in parallel tables (names, definitions, descriptions, address ranges, flags,
// block units) and in the reply's decoding: each must say of kind k what the row says.
TEST(RegisterKinds, EveryTableAgreesWithTheKindsRow) {
  ASSERT_EQ(std::size(kKinds), static_cast<size_t>(kRegisterTypes));
  for (int k = 0; k < kRegisterTypes; ++k) {
    const KindRow& row = kKinds[k];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.kind, k) << "rows in the order of RegisterType";
    EXPECT_STREQ(RegisterNames[k], row.name);
    const RegisterDef& def = RegisterDefs[k];
    EXPECT_STREQ(def.Name, row.name);
    EXPECT_STREQ(def.Description, row.description);
    EXPECT_STREQ(SysText::RegisterDescriptions[k], row.description);
    EXPECT_EQ(def.Attribute, 0);
    EXPECT_EQ(def.DataType, row.dataType);
    EXPECT_EQ(def.Maximum, row.maximum);
    EXPECT_EQ(def.Minimum, row.minimum);
    EXPECT_EQ(FindRegisterDef(row.name), &def);
    for (int level = 0; level < kTagAddressLevels; ++level) {
      const LevelRange& want = level == 0 ? row.level0 : row.level1;
      const LevelRange* range = TagAddressRange(1, k, level);
      ASSERT_NE(range, nullptr);
      EXPECT_EQ(range->Min, want.Min) << "level " << level;
      EXPECT_EQ(range->Max, want.Max) << "level " << level;
    }
    EXPECT_FALSE(RegisterTypeFlags[k]);
    EXPECT_EQ(BlockUnits[k], 1);
    const IntfPtr<KernelTag> tag = AfterLiveReply(row.kind);
    const plat::Variant& live = tag->Value().Get();
    EXPECT_EQ(live.vt, row.liveType);
    EXPECT_DOUBLE_EQ(live.vt == plat::VtR8 ? live.r8 : live.i4, row.liveValue);
  }
}

TEST(GetTagAddrList, NullItemsReportsTheCount) {
  int32_t count = -5;
  GetTagAddrList(0, &count, nullptr);
  EXPECT_EQ(count, 6);
  GetTagAddrList(0, nullptr, nullptr);  // no count to write: nothing happens
}

TEST(GetTagAddrList, FillsTheSixRecordsAndLeavesTheRestAlone) {
  std::vector<TagAddrItem> items(8);
  std::memset(items.data(), 0xAB, items.size() * sizeof(TagAddrItem));
  int32_t count = 8;  // more than there are: six are filled
  GetTagAddrList(0, &count, items.data());
  EXPECT_EQ(count, 8);
  for (int i = 0; i < 6; ++i) {
    const KindRow& row = kKinds[i];
    const auto* raw = reinterpret_cast<const uint8_t*>(&items[i]);
    const size_t nameLen = std::strlen(row.name), descLen = std::strlen(row.description);
    EXPECT_EQ(raw[0], nameLen) << row.name;
    EXPECT_EQ(std::memcmp(raw + 1, row.name, nameLen), 0) << row.name;
    EXPECT_EQ(raw[1 + nameLen], 0xAB) << row.name << ": bytes after the name are not written";
    EXPECT_EQ(raw[256], descLen) << row.name;
    EXPECT_EQ(std::memcmp(raw + 257, row.description, descLen), 0) << row.name;
    EXPECT_EQ(raw[257 + descLen], 0xAB) << row.name;
    EXPECT_EQ(raw[512], 0) << row.name;  // Attribute
    EXPECT_EQ(raw[513], row.dataType) << row.name;
    EXPECT_EQ(raw[514], 0xAB) << row.name;
    EXPECT_EQ(raw[515], 0xAB) << row.name;
    double maximum, minimum;
    std::memcpy(&maximum, raw + 516, 8);
    std::memcpy(&minimum, raw + 524, 8);
    EXPECT_EQ(maximum, row.maximum) << row.name;
    EXPECT_EQ(minimum, row.minimum) << row.name;
    int32_t spare;
    std::memcpy(&spare, raw + 532, 4);
    EXPECT_EQ(spare, 0) << row.name;
  }
  const auto* untouched = reinterpret_cast<const uint8_t*>(&items[6]);
  for (size_t i = 0; i < 2 * sizeof(TagAddrItem); ++i) ASSERT_EQ(untouched[i], 0xAB) << "byte " << i;
}

TEST(GetTagAddrList, CountOfZeroOrBelowFillsNothing) {
  TagAddrItem item;
  std::memset(&item, 0xAB, sizeof item);
  for (int32_t count : {0, -1}) {
    GetTagAddrList(0, &count, &item);
    const auto* raw = reinterpret_cast<const uint8_t*>(&item);
    for (size_t i = 0; i < sizeof item; ++i) ASSERT_EQ(raw[i], 0xAB);
  }
}

TEST(FindRegisterDef, MatchesWholeNamesInAnyLetterCase) {
  const struct {
    const char* name;
    const char* found;  // null: none
  } cases[] = {{"PV", "PV"},   {"pv", "PV"},       {"Pv", "PV"},  {"PV ", nullptr},
               {"P", nullptr}, {"q_sum", "Q_SUM"}, {"", nullptr}, {"PARM", "PARM"}};
  for (const auto& c : cases) {
    const RegisterDef* def = FindRegisterDef(c.name);
    if (!c.found) {
      EXPECT_EQ(def, nullptr) << c.name;
    } else {
      ASSERT_NE(def, nullptr) << c.name;
      EXPECT_STREQ(def->Name, c.found);
    }
  }
}

// What the level ranges are for: at each edge of a register's range the address ValidateTag
// accepts and the one it refuses, with the levels it read. Slot 1 is instrument 5.
TEST(AddressTables, EachRegisterTakesTheLevelsUpToItsEdgesAndNoFurther) {
  struct Row {
    std::u16string address;
    bool accepted;
    int32_t level0, level1;  // -1: absent
  };
  std::vector<Row> rows = {
      // Parameter codes 0 to 199, read in decimal, and no level 1.
      {u"PARM1:0", true, 0, -1},
      {u"PARM1:10", true, 10, -1},
      {u"PARM1:199", true, 199, -1},
      {u"PARM1:200", false, 200, -1},
      {u"PARM1:-1", false, -1, -1},
      {u"PARM1:199.0", false, 199, 0},
      // The alarm byte, or one of its bits 0 to 7, read in decimal.
      {u"ALARM1:0", true, 0, -1},
      {u"ALARM1:1", false, 1, -1},
      {u"ALARM1:1.0", false, 1, 0},
      {u"ALARM1:0.0", true, 0, 0},
      {u"ALARM1:0.7", true, 0, 7},
      {u"ALARM1:0.8", false, 0, 8},
      {u"ALARM1:0.10", false, 0, 10},
  };
  // The other registers: level 0 only 0, and no level 1.
  for (const std::u16string name : {u"PV", u"SVR", u"Q_SUM", u"MV"}) {
    rows.push_back({name + u"1:0", true, 0, -1});
    rows.push_back({name + u"1:1", false, 1, -1});
    rows.push_back({name + u"1:-1", false, -1, -1});
    rows.push_back({name + u"1:0.0", false, 0, 0});
  }
  for (const Row& r : rows) {
    HostedEvent<> ch;
    UseSlot(ch.Block(), 1, "5");
    int16_t accepted;
    int32_t status;
    IntfPtr<KernelTag> tag = ch.Validate(r.address, accepted, status);
    SCOPED_TRACE(std::string(r.address.begin(), r.address.end()));
    EXPECT_EQ(status, r.accepted ? 0 : 1);
    EXPECT_EQ(accepted, r.accepted ? -1 : 0);
    EXPECT_EQ(tag->Level(0), r.level0);
    EXPECT_EQ(tag->Level(1), r.level1);
    if (!r.accepted) continue;
    // Each tag stands for one address of a block: its own level 0.
    IntfPtr<KernelCommand> cmd = KernelCommand::Create();
    EXPECT_EQ(ch.event->BlockLength(tag.Get(), cmd.Get(), nullptr), 1);
    EXPECT_EQ(ch.event->BlockStart(tag.Get(), cmd.Get(), nullptr), r.level0);
  }
}

// A slot whose device type has no tables takes no address at all.
TEST(AddressTables, ADeviceTypeWithoutTablesTakesNoAddress) {
  for (const char16_t* address : {u"PV1:0", u"PARM1:0", u"ALARM1:0.0"}) {
    HostedEvent<> ch;
    UseSlot(ch.Block(), 1, "5");
    ch.Block().Devices[1].TypeIndex = 2;
    int16_t accepted;
    int32_t status;
    ch.Validate(address, accepted, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(accepted, 0);
  }
}

// Lookups outside the tables find nothing instead of reading past them.
TEST(AddressTables, LookupsOutsideTheTablesFindNothing) {
  EXPECT_EQ(TagAddressRange(0, RegPV, 0), nullptr);
  EXPECT_EQ(TagAddressRange(2, RegPV, 0), nullptr);
  EXPECT_EQ(TagAddressRange(1, -1, 0), nullptr);
  EXPECT_EQ(TagAddressRange(1, kRegisterTypes, 0), nullptr);
  EXPECT_EQ(TagAddressRange(1, RegPV, -1), nullptr);
  EXPECT_EQ(TagAddressRange(1, RegPV, kTagAddressLevels), nullptr);
  EXPECT_EQ(DeviceAddressRange(0, 0), nullptr);
  EXPECT_EQ(DeviceAddressRange(2, 0), nullptr);
  EXPECT_EQ(DeviceAddressRange(1, -1), nullptr);
  EXPECT_EQ(DeviceAddressRange(1, 1), nullptr);
}

}  // namespace
