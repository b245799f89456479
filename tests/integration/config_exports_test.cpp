// The built module loaded by name, as the host loads it: its export table and the results of
// the configuration exports, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/callconv.h"
#include "platform/library.h"

namespace {

// Loads the built module once for the suite and calls its configuration exports through pointers
// looked up by name, with the calling convention the host uses. The tests compare lengths, bytes
// and return values, and fill buffers with a marker value beforehand, so that bytes the module
// leaves alone can be told from bytes it writes.
class Module : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = plat::LoadModule("KALVERA.dll"); }
  static void TearDownTestSuite() {
    plat::UnloadModule(module_);
    module_ = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running, so no test looks up entries in a
  // null module.
  void SetUp() override { ASSERT_NE(module_, nullptr) << "KALVERA.dll not found beside the test program"; }

  template <class F>
  static F Entry(const char* name) {
    // The cast checks nothing: F must match the export's real signature and calling convention, or
    // the call corrupts the stack or its arguments.
    return reinterpret_cast<F>(plat::FindEntry(module_, name));
  }

  static plat::ModuleHandle module_;
};
plat::ModuleHandle Module::module_ = nullptr;

struct ExportRow {
  const char* name;
  int ordinal;
};

// The configuration exports at their ordinals (the run-time ones, 7 to 15, are checked with
// the run-time tests).
const ExportRow kExports[] = {
    {"GetTagAddrList", 1}, {"DLLTestDev", 2}, {"TagEdAddr", 3}, {"FullPDB", 4}, {"GetPDBLen", 5}, {"DLLEdDev", 6},
};

TEST_F(Module, ExportsEveryNameAtItsOrdinal) {
  for (const ExportRow& e : kExports) {
    void* byName = plat::FindEntry(module_, e.name);
    EXPECT_NE(byName, nullptr) << e.name;
    // Where modules have no ordinals, the check by name is all that can be done.
    if (plat::ModulesHaveOrdinals()) {
      EXPECT_EQ(plat::FindEntryByOrdinal(module_, e.ordinal), byName) << e.name;
    }
  }
}

TEST_F(Module, FullPDBAndGetPDBLen) {
  auto getLen = Entry<int32_t(KSTDCALL*)()>("GetPDBLen");
  auto full = Entry<void(KSTDCALL*)(void*)>("FullPDB");
  ASSERT_TRUE(getLen && full);
  ASSERT_EQ(getLen(), 56227);
  // The eight bytes past the block are guards; the marker also shows inside the block where
  // nothing was written.
  std::vector<uint8_t> block(56227 + 8, 0xEE);
  full(block.data());
  // A null block must be accepted without a crash.
  full(nullptr);
  const uint8_t head[] = {0, 4, 'C', 'O', 'M', '1', 0, 0, 0, 0, 0, 0, 6, 4, 2, 0, 4, 0};
  EXPECT_EQ(std::memcmp(block.data(), head, sizeof head), 0);
  EXPECT_EQ(block[1002], 1);
  // Low byte first: 0x2C and 0x01 are 0x012C, the default time-out of 300.
  EXPECT_EQ(block[1010], 0x2C);
  EXPECT_EQ(block[1011], 0x01);
  EXPECT_EQ(block[1014], 1);
  EXPECT_EQ(block[1015], 1);
  const uint8_t words[] = {80, 0, 32, 0, 8, 0, 49, 0};
  // Device entries of 213 bytes start at 1021, so this is offset 105 in the last entry, number
  // 255: byte 55441. It shows that the defaults reach the end of the table.
  EXPECT_EQ(std::memcmp(&block[1021 + 213 * 255 + 105], words, sizeof words), 0);
  // The last byte of the block, zero instead of the marker, so the block was filled to its end.
  EXPECT_EQ(block[56226], 0);
  EXPECT_EQ(block[56227], 0xEE) << "wrote past the block";
}

TEST_F(Module, GetTagAddrListThroughTheExport) {
  auto list = Entry<void(KSTDCALL*)(int32_t, int32_t*, void*)>("GetTagAddrList");
  ASSERT_TRUE(list);
  int32_t count = 0;
  // A null list asks for the count alone; the caller then allocates 536 bytes per item and calls
  // again.
  list(0, &count, nullptr);
  ASSERT_EQ(count, 6);
  std::vector<uint8_t> items(6 * 536, 0x5A);
  list(0, &count, items.data());
  EXPECT_EQ(count, 6);
  const char* names[] = {"PV", "SVR", "ALARM", "PARM", "Q_SUM", "MV"};
  for (int i = 0; i < 6; ++i) {
    const uint8_t* item = &items[536 * i];
    EXPECT_EQ(item[0], std::strlen(names[i]));
    EXPECT_EQ(std::memcmp(item + 1, names[i], item[0]), 0) << names[i];
    EXPECT_EQ(item[513], i == 3 ? 2 : 0) << names[i];
    // These two bytes keep the marker: the export does not write them.
    EXPECT_EQ(item[514], 0x5A);
    EXPECT_EQ(item[515], 0x5A);
  }
  // PARM's description: "读取|设定仪表参数值" in code page 936.
  const char parm[] = "\xB6\xC1\xC8\xA1|\xC9\xE8\xB6\xA8\xD2\xC7\xB1\xED\xB2\xCE\xCA\xFD\xD6\xB5";
  // A length byte at 256, then the text; sizeof less one leaves out the literal's terminating
  // null, which makes 19 bytes.
  EXPECT_EQ(items[536 * 3 + 256], sizeof parm - 1);
  EXPECT_EQ(std::memcmp(&items[536 * 3 + 257], parm, sizeof parm - 1), 0);
}

TEST_F(Module, TagEdAddrAndDLLTestDevAgree) {
  auto tagEd = Entry<uint8_t(KSTDCALL*)(int32_t, int32_t, int32_t, int32_t)>("TagEdAddr");
  auto testDev = Entry<uint8_t(KSTDCALL*)(int32_t, int32_t)>("DLLTestDev");
  ASSERT_TRUE(tagEd && testDev);
  EXPECT_EQ(tagEd(0, 0, 0, 0), 1);
  // Arguments far out of range are accepted as well; both exports answer 1 whatever is passed
  // here.
  EXPECT_EQ(tagEd(-1, 7, 123456, -99), 1);
  EXPECT_EQ(testDev(0, 0), 1);
  EXPECT_EQ(testDev(-5, 77), 1);
}

}  // namespace
