// The run-time exports of the built module: each name at its ordinal.
#include <gtest/gtest.h>

#include "platform/library.h"

namespace {

// Loads the built module and checks that the run-time exports, 7 to 15, are found by name and,
// where modules have ordinals, at the same address by ordinal. None of them is called.
TEST(RuntimeExports, EveryNameAtItsOrdinal) {
  plat::ModuleHandle module = plat::LoadModule("KALVERA.dll");
  // The lookups below need a loaded module.
  ASSERT_NE(module, nullptr);
  const struct {
    const char* name;
    int ordinal;
  } exports[] = {{"WriteLog", 7},         {"ReleaseDriver", 8}, {"FreeDriver", 9},
                 {"OnDataWrite", 10},     {"OnDataRead", 11},   {"DetectScanTime", 12},
                 {"GetDeviceStatus", 13}, {"IniDriverEx", 14},  {"IniDriver", 15}};
  for (const auto& e : exports) {
    void* byName = plat::FindEntry(module, e.name);
    EXPECT_NE(byName, nullptr) << e.name;
    if (plat::ModulesHaveOrdinals()) {
      EXPECT_EQ(plat::FindEntryByOrdinal(module, e.ordinal), byName) << e.name;
    }
  }
  plat::UnloadModule(module);
}

}  // namespace
