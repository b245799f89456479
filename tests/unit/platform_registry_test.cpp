// Reading text values under HKEY_LOCAL_MACHINE, from the registry or its posix file.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/registry.h"
#include "scratch_registry.h"

namespace {

// Writes values through a scratch registry and reads them back through ReadMachineText, which
// reports success by its result and delivers the text through its last argument. The two are
// checked separately, because an empty value is still a found one. Tests that need a number value
// or raw file contents ask the scratch registry first and skip where it cannot hold them.
TEST(ReadMachineText, GivesTheStoredBytes) {
  ScratchRegistry registry;
  const struct {
    const char* name;
    std::string value;
  } rows[] = {
      {"PATH", "C:\\Host\\"},
      {"Chinese", "D:\\\xB9\xA4\xB3\xCC\\"},  // code page 936 bytes
      {"Spaced", "  a = \"b\"  "},            // no trimming, no quoting
      {"Empty", ""},
  };
  for (const auto& row : rows) registry.SetText(registry.Key(), row.name, row.value);
  // Reading starts only after every row is stored, so each name must be picked out from among its
  // neighbours.
  for (const auto& row : rows) {
    // The preset text shows that the Empty row really overwrites the output with an empty string.
    std::string value = "unchanged";
    ASSERT_TRUE(plat::ReadMachineText(registry.Key(), row.name, value)) << row.name;
    EXPECT_EQ(value, row.value) << row.name;
  }
}

TEST(ReadMachineText, ComparesKeyAndValueNamesIgnoringCase) {
  ScratchRegistry registry;
  registry.SetText(registry.Key(), "Path", "C:\\Host\\");
  std::string upperKey = registry.Key();
  for (char& c : upperKey) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  std::string value;
  EXPECT_TRUE(plat::ReadMachineText(upperKey, "PATH", value));
  EXPECT_EQ(value, "C:\\Host\\");
}

// A caller may preset a default and ignore a false result, since the output keeps its old text.
TEST(ReadMachineText, MissingKeyOrValueIsFalseAndLeavesTheOutput) {
  ScratchRegistry registry;
  registry.SetText(registry.Key(), "PATH", "C:\\Host\\");
  std::string value = "unchanged";
  EXPECT_FALSE(plat::ReadMachineText(registry.Key(), "Other", value));
  // The longer key begins with an existing one, so matching by prefix would wrongly succeed.
  EXPECT_FALSE(plat::ReadMachineText(registry.Key() + "Missing", "PATH", value));
  EXPECT_EQ(value, "unchanged");
}

TEST(ReadMachineText, ValueThatIsNotTextThrows) {
  ScratchRegistry registry;
  if (!registry.SetNumber(registry.Key(), "Count", 7)) GTEST_SKIP() << "this registry holds only text";
  std::string value;
  EXPECT_THROW(plat::ReadMachineText(registry.Key(), "Count", value), std::runtime_error);
}

// A value belongs to the nearest header above it, so PATH=wrong under another key is passed over.
// A line splits at its first equals sign, which leaves a=b for Url, and a line without one defines
// no value.
TEST(ReadMachineText, RegistryFileFormat) {
  ScratchRegistry registry;
  if (!registry.SetFileContents("; host settings\r\n"
                                "[Software\\Other]\r\n"
                                "PATH=wrong\r\n"
                                "[software\\tarnex]\r\n"
                                "no equals sign\r\n"
                                "PATH=C:\\Host\\\r\n"
                                "PATH=second\r\n"
                                "Url=a=b\n"))
    GTEST_SKIP() << "the registry is not a file here";
  std::string value;
  ASSERT_TRUE(plat::ReadMachineText("Software\\TARNEX", "PATH", value));
  EXPECT_EQ(value, "C:\\Host\\");  // the first line in the key, without its line end
  ASSERT_TRUE(plat::ReadMachineText("Software\\TARNEX", "Url", value));
  EXPECT_EQ(value, "a=b");
  EXPECT_FALSE(plat::ReadMachineText("Software\\TARNEX", "no equals sign", value));
}

TEST(ReadMachineText, EmptyRegistryFileHasNoValues) {
  ScratchRegistry registry;
  if (!registry.SetFileContents("")) GTEST_SKIP() << "the registry is not a file here";
  std::string value;
  EXPECT_FALSE(plat::ReadMachineText("Software\\TARNEX", "PATH", value));
}

}  // namespace
