// The kernel library is missing at first and appears later: a program in a directory of its
// own, beside a copy of the driver, into which the case copies the kernel stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "DriverHost.h"

namespace fs = std::filesystem;

namespace {

TEST(KernelAppears, StartsFailUntilTheLibraryIsThereThenSucceed) {
  const fs::path kernelFile = KALVERA_KERNEL_FILE;  // the file name of DrKernel.dll on this system
  const fs::path here = fs::current_path();
  fs::remove(here / kernelFile);
  ASSERT_TRUE(fs::exists(here.parent_path() / kernelFile)) << "the kernel stand-in is built one level up";

  DriverHost host;
  ASSERT_TRUE(host.Loaded());
  std::vector<uint8_t> block = host.DefaultBlock();
  DriverHost::SetDevice(block, 3, 1, "OTHER");  // cleared only by a start that reaches the kernel
  const std::vector<uint8_t> before = block;

  // Two threads one after the other: both fail, neither blocks the other, nothing is told.
  for (int i = 0; i < 2; ++i) {
    char* message = reinterpret_cast<char*>(1);
    uint8_t result = 1;
    std::thread([&] { result = host->IniDriver(0, 0, block.data(), &message); }).join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(message, reinterpret_cast<char*>(1));
  }
  char* text = reinterpret_cast<char*>(1);
  EXPECT_EQ(host->GetDeviceStatus(&text), 0);
  EXPECT_EQ(host->OnDataRead(0, 0, &text), 0);
  EXPECT_EQ(host->DetectScanTime(), 50);
  EXPECT_EQ(text, reinterpret_cast<char*>(1));
  EXPECT_EQ(block, before) << "no start reached the host's block";

  fs::copy_file(here.parent_path() / kernelFile, here / kernelFile);
  char* message = nullptr;
  EXPECT_EQ(host->IniDriver(0, 0, block.data(), &message), 1) << "the next start loads the library";
  EXPECT_NE(block, before) << "the foreign slot is cleared";
  EXPECT_EQ(host->DetectScanTime(), 0);
  EXPECT_EQ(host->FreeDriver(), 0);
  EXPECT_EQ(host->DetectScanTime(), 50);
  // The last FreeDriver freed the manager without a bridge, and with it the library.
  EXPECT_TRUE(fs::remove(here / kernelFile));
}

}  // namespace
