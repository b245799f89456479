// The fixture of the run-time tests: a freshly loaded driver, the kernel stand-in reset to its
// normal answers, and no bridge manager left behind by a case.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "DriverHost.h"
#include "borlndmm.h"

// An untouched host variable holds this address; the driver never hands it out.
inline char* Untouched() {
  static char marker;
  return &marker;
}

class Runtime : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Loaded()) << "KALVERA.dll not found beside the test program";
    ASSERT_NE(host_.Control(), nullptr) << "DrKernel.dll not found beside the test program";
    kernel().Reset();
    HostMemFailRequests(-1);
    ASSERT_EQ(host_->DetectScanTime(), 50) << "a bridge manager is alive before the case";
  }
  void TearDown() override {
    HostMemFailRequests(-1);
    host_->FreeDriver();
    EXPECT_EQ(host_->DetectScanTime(), 50) << "the case left a bridge manager alive";
  }

  IKernelControl& kernel() { return *host_.Control(); }

  // Starts the calling thread's driver; the serial number of its driver instance, 0 on failure.
  int32_t Start(const std::string& port = "COM1") {
    block_ = host_.DefaultBlock(port);
    char* message = nullptr;
    if (!host_->IniDriver(0, 0, block_.data(), &message)) return 0;
    Take(message);
    const auto creates = host_.Calls(kSlotCreateDriver);
    return creates.empty() ? 0 : creates.back().driver;
  }

  // Reads a host string the way the host does and frees it with the host's manager; checks
  // that the manager handed out the block. "<null>" for a null variable.
  static std::string Take(char*& text) {
    if (!text) return "<null>";
    if (text == Untouched()) return "<untouched>";
    EXPECT_GT(HostMemBlockSize(text), 0) << "not a block of the host's memory manager";
    std::string value(text);
    EXPECT_EQ(SysFreeMem(text), 0);
    text = nullptr;
    return value;
  }

  DriverHost host_;
  std::vector<uint8_t> block_;
};
