// Version information of the driver's own module and the host's installation directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/getfileinfo.h"
#include "scratch_registry.h"

namespace {

namespace fs = std::filesystem;

TEST(GetFileInfo, TheDriversOwnVersionResource) {
  TfileInfo info;
  ASSERT_TRUE(GetFileInfo("KALVERA.dll", info));
  EXPECT_EQ(info.FixedVersion, "5.0.2.1");
  EXPECT_EQ(info.ProductName,
            "Tessmar\xD2\xC7\xB1\xED\xCD\xA8\xD1\xB6\xC7\xFD\xB6\xAF\xB3\xCC\xD0\xF2(\xD2\xC7\xB1\xED)");
  EXPECT_EQ(info.FileDescription, "Tessmar\xD2\xC7\xB1\xED");
  EXPECT_EQ(info.InternalName, "Tessmar\xD2\xC7\xB1\xED");
  EXPECT_EQ(info.FileVersion, "5.0.2.1");
  EXPECT_EQ(info.ProductVersion, "1.0.0.0");
  EXPECT_EQ(info.OriginalFileName, "KALVERA.dll");
  EXPECT_EQ(info.CompanyName, "");
  EXPECT_EQ(info.LegalCopyright, "");
  EXPECT_EQ(info.LegalTrademarks, "");
  EXPECT_EQ(info.Comments, "");
  EXPECT_EQ(info.Reserved14, "");
  EXPECT_EQ(info.Reserved15, "");
  EXPECT_EQ(info.Reserved17, "");

  // No label is in the resource: every one takes its default.
  const std::pair<const std::string*, const char*> labels[] = {
      {&info.DeviceName, "\xCE\xDE\xC3\xFB\xC9\xE8\xB1\xB8"},
      {&info.DevTypeName, "\xC6\xE4\xCB\xFB\xC9\xE8\xB1\xB8"},
      {&info.DevIDName, "\xC9\xE8\xB1\xB8\xBA\xC5"},
      {&info.ChName, "\xCD\xA8\xB5\xC0"},
      {&info.ChIDName, "\xCD\xA8\xB5\xC0\xBA\xC5"},
      {&info.SlotName, "\xB2\xDB"},
      {&info.SlotIDName, "\xB2\xDB\xBA\xC5"},
      {&info.BitName, "\xCE\xBB"},
      {&info.BitIDName, "\xCE\xBB\xBA\xC5"},
      {&info.ThirdSegName, "\xB5\xDA\xC8\xFD\xB6\xCE"},
      {&info.ThirdSegIDName, "\xB5\xDA\xC8\xFD\xB6\xCE"},
      {&info.FourSegName, "\xB5\xDA\xCB\xC4\xB6\xCE\xB5\xD8\xD6\xB7"},
      {&info.FourSegIDName, "\xB5\xDA\xCB\xC4\xB6\xCE\xB5\xD8\xD6\xB7"},
      {&info.FiveSegName, "\xB5\xDA\xCE\xE5\xB6\xCE"},
      {&info.FiveSegIDName, "\xB5\xDA\xCE\xE5\xB6\xCE\xB5\xD8\xD6\xB7"},
  };
  for (size_t i = 0; i < sizeof labels / sizeof labels[0]; ++i) EXPECT_EQ(*labels[i].first, labels[i].second) << i;
}

TEST(GetFileInfo, AFileWithoutVersionResourceSetsOnlyTheHostDirectory) {
  for (const char* name : {"StdWizard.dll", "NoSuchModule.dll"}) {
    TfileInfo info;
    EXPECT_FALSE(GetFileInfo(name, info)) << name;
    EXPECT_EQ(info.FixedVersion, "") << name;
    EXPECT_EQ(info.DeviceName, "") << name;
    EXPECT_EQ(info.FiveSegIDName, "") << name;
    EXPECT_FALSE(info.HostDir.empty()) << name;
  }
}

// A host installation: a directory holding Plexima.ini, named as the registry names it (with
// backslashes; the posix file test reads them as directory separators).
class HostDir : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kalvera-host-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "KALVERA");
    std::ofstream(root_ / "Plexima.ini") << "[Plexima]\n";
    dir_ = root_.string();
    std::replace(dir_.begin(), dir_.end(), '/', '\\');
  }
  // The value stays in the Windows registry; an empty one reads as a missing one.
  void TearDown() override {
    ScratchRegistry().SetText("Software\\TARNEX", "PATH", "");
    fs::remove_all(root_);
  }
  // A registry of its own for each value: the posix file keeps the first value it is given.
  static std::string HostDirFor(const std::string& path, const char* module = "KALVERA.dll") {
    ScratchRegistry registry;
    registry.SetText("Software\\TARNEX", "PATH", path);
    TfileInfo info;
    GetFileInfo(module, info);
    return info.HostDir;
  }

  fs::path root_;
  std::string dir_;  // the installation directory, without a trailing backslash
};

TEST_F(HostDir, TheDirectoryPartOfThePathWhenTheHostsIniIsThere) {
  struct Row {
    std::string path;
    std::string hostDir;
  };
  const Row rows[] = {
      {dir_ + "\\", dir_ + "\\"},
      {dir_ + "\\KALVERA", dir_ + "\\"},    // the last name is not a directory
      {"  " + dir_ + "\\  ", dir_ + "\\"},  // blanks go after the directory part is taken
      {dir_ + "\\\x81\x5C", dir_ + "\\"},   // 0x5C is the second half of a character here
      {dir_ + "\\\xFE\x5C", dir_ + "\\"},   // 0xFE is the last lead byte
      {dir_ + "\\\x80\\", "..\\"},          // 0x80 is a character of its own: a directory without Plexima.ini
      {dir_ + "\\KALVERA\\", "..\\"},       // no Plexima.ini in that directory
      {"", "..\\"},
  };
  for (const Row& r : rows) EXPECT_EQ(HostDirFor(r.path), r.hostDir) << r.path;
}

TEST_F(HostDir, IsSetAlsoWhenTheFileHasNoVersionResource) {
  EXPECT_EQ(HostDirFor(dir_ + "\\", "NoSuchModule.dll"), dir_ + "\\");
}

}  // namespace
