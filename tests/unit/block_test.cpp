// The parameter block: defaults of a fresh block and the device-type check.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/Define.h"
#include "config/oemDefin.h"

namespace {

std::vector<uint8_t> FreshBlock() {
  // The 0xEE fill also lies under the block itself, so a default of 0 that FullPDB failed to write
  // would show up as 0xEE.
  std::vector<uint8_t> bytes(kPdbSize + 16, 0xEE);  // guard bytes after the block
  FullPDB(bytes.data());
  return bytes;
}

// Puts together a little-endian word whatever the alignment: 2C 01 gives 0x2C + 0x01 * 256 = 300.
uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

TEST(FullPDB, WritesTheDefaultsByteForByteAndNothingBeyond) {
  const std::vector<uint8_t> b = FreshBlock();
  EXPECT_EQ(GetPDBLen(), 56227);
  EXPECT_EQ(b[0], 0);  // CommFlag
  // A text field starts with its length byte, here 4, followed by the characters without a
  // terminator.
  const uint8_t port[] = {0x04, 'C', 'O', 'M', '1'};
  EXPECT_EQ(std::memcmp(&b[1], port, sizeof port), 0);
  for (size_t i = 6; i <= 11; ++i) EXPECT_EQ(b[i], 0) << "byte " << i;
  const uint8_t settings[] = {6, 4, 2, 0, 4};
  EXPECT_EQ(std::memcmp(&b[12], settings, sizeof settings), 0);
  for (size_t i = 17; i < 1002; ++i) ASSERT_EQ(b[i], 0) << "byte " << i;
  EXPECT_EQ(b[1002], 1);  // Option1
  EXPECT_EQ(b[1003], 0);
  EXPECT_EQ(b[1004], 0);
  EXPECT_EQ(Word(b, 1010), 300);  // Timeout: 2C 01
  EXPECT_EQ(b[1010], 0x2C);
  EXPECT_EQ(Word(b, 1012), 0);  // Interval
  EXPECT_EQ(b[1014], 1);        // WriteRetry
  EXPECT_EQ(b[1015], 1);        // ReadRetry
  for (size_t i = 1016; i < 1021; ++i) EXPECT_EQ(b[i], 0);
  // 256 slots of 213 bytes start at 1021 and end at 1021 + 256 * 213 = 55549, where the zero check
  // after this loop goes on.
  for (int k = 0; k < 256; ++k) {
    const size_t slot = 1021 + 213 * static_cast<size_t>(k);
    // Within a slot, bytes 0 to 104 are zero, 105 to 112 hold four words, and 113 to 212 are zero
    // again.
    for (size_t i = 0; i < 105; ++i) ASSERT_EQ(b[slot + i], 0) << "slot " << k << " byte " << i;
    ASSERT_EQ(Word(b, slot + 105), 80) << "slot " << k;
    ASSERT_EQ(Word(b, slot + 107), 32);
    ASSERT_EQ(Word(b, slot + 109), 8);
    ASSERT_EQ(Word(b, slot + 111), 49);
    for (size_t i = 113; i < 213; ++i) ASSERT_EQ(b[slot + i], 0);
  }
  for (size_t i = 55549; i < 56227; ++i) ASSERT_EQ(b[i], 0) << "byte " << i;
  for (size_t i = 56227; i < b.size(); ++i) EXPECT_EQ(b[i], 0xEE) << "wrote past the block at " << i;
}

// There is nothing to compare: the test passes if the call returns without a crash.
TEST(FullPDB, NullBlockWritesNothing) { FullPDB(nullptr); }

// Views the bytes as a block without copying, so the vector must not be resized while the pointer
// is in use.
PDB* AsBlock(std::vector<uint8_t>& bytes) { return reinterpret_cast<PDB*>(bytes.data()); }

// Indexes count from 1, and 0 stands for no type. The name has to match exactly, including letter
// case and blanks.
TEST(DeviceTypes, IndexAndNameOfTheOneType) {
  EXPECT_EQ(DeviceTypeIndex("KALVERA"), 1);
  EXPECT_EQ(DeviceTypeIndex(""), 0);
  EXPECT_EQ(DeviceTypeIndex("kalvera"), 0);
  EXPECT_EQ(DeviceTypeIndex("KALVERA "), 0);
  EXPECT_EQ(DeviceTypeName(1), "KALVERA");
  EXPECT_EQ(DeviceTypeName(0), "");
  EXPECT_EQ(DeviceTypeName(2), "");
}

// typeIndex and typeName are what the slot holds before the check; cleared says whether the check
// should empty them and return true.
struct TypeCase {
  const char* what;
  uint8_t typeIndex;
  const char* typeName;
  bool cleared;
};

// A used slot keeps its type only if the index is known and the stored name equals that type's
// name. Index 2 fails even with the right name, and with index 0 any name is left alone.
TEST(CheckDeviceTypes, ClearsOnlyUsedSlotsWhoseTypeNoLongerMatches) {
  const TypeCase cases[] = {
      {"matching name", 1, "KALVERA", false},       {"other letter case", 1, "Kalvera", true},
      {"trailing blank", 1, "KALVERA ", true},      {"foreign type", 1, "MODBUS", true},
      {"index without a type", 2, "KALVERA", true}, {"unused slot is never examined", 0, "ANYTHING", false},
  };
  for (const TypeCase& c : cases) {
    std::vector<uint8_t> bytes = FreshBlock();
    PDB* pdb = AsBlock(bytes);
    DeviceEntry& slot = pdb->Devices[7];
    slot.Address.Write("12");
    slot.TypeIndex = c.typeIndex;
    slot.TypeName.Write(c.typeName);
    // Taken after the slot is filled, so later differences come from the check alone.
    const std::vector<uint8_t> before = bytes;

    EXPECT_EQ(CheckDeviceTypes(pdb), c.cleared) << c.what;
    if (c.cleared) {
      EXPECT_EQ(slot.TypeIndex, 0) << c.what;
      EXPECT_EQ(slot.TypeName.length, 0) << c.what;
      EXPECT_EQ(std::memcmp(slot.TypeName.text, c.typeName, std::strlen(c.typeName)), 0)
          << c.what << ": the name's bytes stay behind the cleared length";
      EXPECT_EQ(slot.Address.Read(), "12") << c.what;
      // Only the two cleared bytes differ from the block before the check.
      const size_t base = 1021 + 213 * 7;
      // Slot 7 starts at 1021 + 1491 = 2512, so the two skipped bytes are 2567 and 2568: the type
      // index and the length byte of the type name.
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == base + 55 || i == base + 56) continue;
        ASSERT_EQ(bytes[i], before[i]) << c.what << " byte " << i;
      }
    } else {
      EXPECT_EQ(bytes, before) << c.what;
    }
  }
}

// All slots of a fresh block have type index 0, so the check finds nothing to clear and returns
// false.
TEST(CheckDeviceTypes, FreshBlockIsUnchanged) {
  std::vector<uint8_t> bytes = FreshBlock();
  const std::vector<uint8_t> before = bytes;
  EXPECT_FALSE(CheckDeviceTypes(AsBlock(bytes)));
  EXPECT_EQ(bytes, before);
}

TEST(TextField, LengthByteAboveCapacityReadsOnlyTheField) {
  // The last extension property's value ends the block: an oversized length byte there must
  // not read past it.
  std::vector<uint8_t> bytes(kPdbSize, 'x');
  // This buffer has no guard bytes: the field's last character is the last byte of the allocation,
  // so a longer read would leave it.
  PDB* pdb = AsBlock(bytes);
  pdb->ExtProps[5].Value.length = 255;
  EXPECT_EQ(pdb->ExtProps[5].Value.Read(), std::string(30, 'x'));
  // Writing is cut to the capacity as well: of 40 characters 30 are stored, and the length byte
  // says 30.
  pdb->ExtProps[5].Value.Write(std::string(40, 'y'));
  EXPECT_EQ(pdb->ExtProps[5].Value.length, 30);
  EXPECT_EQ(pdb->ExtProps[5].Value.Read(), std::string(30, 'y'));
}

}  // namespace
