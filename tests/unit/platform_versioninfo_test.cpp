// The version resource of the sample module beside the test program: read from the module
// on Windows, answered from the table registered here on posix. Both hold the same values.
#include <gtest/gtest.h>

#include <string>

#include "platform/library.h"
#include "platform/versioninfo.h"

namespace {

// The text is in code page 936, two bytes to a character. Escapes keep it independent of the
// encoding of this source file, and the lookup must return these bytes unconverted.
const char kDescription936[] = "\xD1\xF9\xB1\xBE\xC4\xA3\xBF\xE9";  // 样本模块

const plat::CompiledVersion::Entry kStrings[] = {
    {"CompanyName", "Kalvera test bench"},
    {"FileDescription", kDescription936},
    {"ProductName", "Platform sample"},
};

// The same values as tests/platformsample/PlatformSample.rc.
class VersionInfo : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Runs once, before the first test of the suite. The last argument is the number of entries in
    // kStrings and must follow it. Language 0x0804 and code page 936, which is 0x03A8, together
    // form the key 080403A8 in the string paths below.
    plat::RegisterCompiledVersion({"PlatformSample.dll", {3, 1, 4, 15}, 0x0804, 936, kStrings, 3});
  }

  // Uses EXPECT because an ASSERT cannot return from a function with a result. After a failure the
  // test goes on, so callers assert their first query.
  static plat::VersionResource Read(const std::string& fileName) {
    plat::VersionResource resource;
    EXPECT_TRUE(plat::ReadVersionResource(fileName, resource)) << fileName;
    return resource;
  }
};

TEST_F(VersionInfo, FixedVersionAndTranslation) {
  const plat::VersionResource resource = Read("PlatformSample.dll");
  uint16_t parts[4] = {};
  ASSERT_TRUE(plat::QueryFixedFileVersion(resource, parts));
  EXPECT_EQ(parts[0], 3);
  EXPECT_EQ(parts[1], 1);
  EXPECT_EQ(parts[2], 4);
  EXPECT_EQ(parts[3], 15);
  uint16_t language = 0, codePage = 0;
  ASSERT_TRUE(plat::QueryTranslation(resource, language, codePage));
  EXPECT_EQ(language, 0x0804);
  EXPECT_EQ(codePage, 936);
}

TEST_F(VersionInfo, StringsByPath) {
  const plat::VersionResource resource = Read("platformsample.DLL");  // file names ignore case
  // Key and string name are matched without regard to case. The last row asks for an existing name
  // under another language and must find nothing.
  const struct {
    const char* path;
    bool found;
    const char* value;
  } rows[] = {
      {"\\StringFileInfo\\080403A8\\FileDescription", true, kDescription936},
      {"\\StringFileInfo\\080403A8\\ProductName", true, "Platform sample"},
      {"\\StringFileInfo\\080403a8\\companyname", true, "Kalvera test bench"},
      {"\\StringFileInfo\\080403A8\\Comments", false, ""},
      {"\\StringFileInfo\\040904B0\\ProductName", false, ""},
  };
  for (const auto& row : rows) {
    // Checked only for found strings, so the test makes no promise about the value after a failed
    // lookup.
    std::string value = "unchanged";
    EXPECT_EQ(plat::QueryVersionString(resource, row.path, value), row.found) << row.path;
    if (row.found) {
      EXPECT_EQ(value, row.value) << row.path;
    }
  }
}

TEST_F(VersionInfo, FileWithoutResourceHasNone) {
  plat::VersionResource resource;
  // Stale bytes go in first, to show that a failed read empties the resource instead of leaving
  // old data for the queries.
  resource.data.assign(4, 0xFF);
  EXPECT_FALSE(plat::ReadVersionResource("NoSuchModule.dll", resource));
  EXPECT_TRUE(resource.data.empty());
  uint16_t parts[4];
  uint16_t language, codePage;
  std::string value;
  EXPECT_FALSE(plat::QueryFixedFileVersion(resource, parts));
  EXPECT_FALSE(plat::QueryTranslation(resource, language, codePage));
  EXPECT_FALSE(plat::QueryVersionString(resource, "\\StringFileInfo\\080403A8\\ProductName", value));
}

TEST_F(VersionInfo, RegisteredTableAnswersWhateverTheDirectory) {
  // A module with ordinals marks the Windows build here, where the made-up directory below would
  // have to exist.
  if (plat::ModulesHaveOrdinals()) GTEST_SKIP() << "Windows reads the file itself";
  // The path mixes both separators, so the file name must be found after the last one of either
  // kind.
  const plat::VersionResource resource = Read("C:\\Host\\Drivers/PlatformSample.dll");
  uint16_t parts[4] = {};
  ASSERT_TRUE(plat::QueryFixedFileVersion(resource, parts));
  EXPECT_EQ(parts[3], 15);
}

}  // namespace
