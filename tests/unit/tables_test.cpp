// The register tables as the host receives them, and the register lookup by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ConstDef.h"

namespace {

struct ItemRow {
  const char* name;
  const char* description;  // code page 936 bytes
  uint8_t dataType;
  double maximum;
  double minimum;
};

// Each row with the bytes the host must receive.
const ItemRow kItems[] = {
    {"PV", "\xB6\xC1\xC8\xA1\xD2\xC7\xB1\xED\xB2\xE2\xC1\xBF\xD6\xB5", 0, 30000, -9999},
    {"SVR", "\xB6\xC1\xC8\xA1\xD2\xC7\xB1\xED\xB8\xB1\xB2\xE2\xC1\xBF\xD6\xB5", 0, 30000, -9999},
    {"ALARM", "\xB6\xC1\xC8\xA1\xD2\xC7\xB1\xED\xB1\xA8\xBE\xAF\xD6\xB5", 0, 255, 0},
    {"PARM", "\xB6\xC1\xC8\xA1|\xC9\xE8\xB6\xA8\xD2\xC7\xB1\xED\xB2\xCE\xCA\xFD\xD6\xB5", 2, 30000, -9999},
    {"Q_SUM", "\xB6\xC1\xC8\xA1\xC0\xDB\xBB\xFD\xC1\xF7\xC1\xBF", 0, 999999999, 0},
    {"MV", "\xB6\xC1\xC8\xA1\xD2\xC7\xB1\xEDMV\xD6\xB5", 0, 255, 0},
};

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
    const ItemRow& row = kItems[i];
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
  } cases[] = {{"PV", "PV"},   {"pv", "PV"},       {"Pv", "PV"},    {"PV ", nullptr},
               {"P", nullptr}, {"q_sum", "Q_SUM"}, {"", nullptr},   {"PARM", "PARM"}};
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

TEST(AddressTables, LevelRangesPerRegister) {
  const struct {
    RegisterType reg;
    LevelRange level0, level1;
  } rows[] = {
      {RegPV, {0, 0}, {-1, -1}},   {RegSVR, {0, 0}, {-1, -1}},   {RegALARM, {0, 0}, {0, 7}},
      {RegPARM, {0, 199}, {-1, -1}}, {RegQ_SUM, {0, 0}, {-1, -1}}, {RegMV, {0, 0}, {-1, -1}},
  };
  for (const auto& r : rows) {
    const LevelRange* l0 = TagAddressRange(1, r.reg, 0);
    const LevelRange* l1 = TagAddressRange(1, r.reg, 1);
    ASSERT_TRUE(l0 && l1);
    EXPECT_EQ(l0->Min, r.level0.Min);
    EXPECT_EQ(l0->Max, r.level0.Max);
    EXPECT_EQ(l1->Min, r.level1.Min);
    EXPECT_EQ(l1->Max, r.level1.Max);
    EXPECT_EQ(BlockUnits[r.reg], 1);
    EXPECT_FALSE(RegisterTypeFlags[r.reg]);
  }
  EXPECT_EQ(TagAddressRange(0, RegPV, 0), nullptr);
  EXPECT_EQ(TagAddressRange(2, RegPV, 0), nullptr);
  EXPECT_EQ(TagAddressRange(1, -1, 0), nullptr);
  EXPECT_EQ(TagAddressRange(1, 6, 0), nullptr);
  ASSERT_NE(DeviceAddressRange(1, 0), nullptr);
  EXPECT_EQ(DeviceAddressRange(1, 0)->Min, 0);
  EXPECT_EQ(DeviceAddressRange(1, 0)->Max, 255);
  EXPECT_EQ(DeviceAddressRange(1, 1), nullptr);
  EXPECT_FALSE(DeviceAddressHex);
  EXPECT_FALSE(TagLevelHex[0]);
  EXPECT_FALSE(TagLevelHex[1]);
}

}  // namespace
