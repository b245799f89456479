// A host process without the shared memory manager: the driver works, but every text it would
// hand to the host is null. A program of its own, linked without the manager.
#include <gtest/gtest.h>

#include "DriverHost.h"

namespace {

TEST(NoHostMemory, EveryTextReachesTheHostAsNull) {
  DriverHost host;
  ASSERT_TRUE(host.Loaded());
  IKernelControl* kernel = host.Control();
  ASSERT_NE(kernel, nullptr);
  const char16_t reply[] = u"abc";
  for (int32_t slot : {kSlotInit, kSlotReadData, kSlotWriteData, kSlotGetStatus, kSlotWriteLog})
    kernel->SetAnswer(slot, 0, reply, 3);

  std::vector<uint8_t> block = host.DefaultBlock();
  char* text = reinterpret_cast<char*>(1);  // any value the driver must overwrite
  EXPECT_EQ(host->IniDriver(0, 0, block.data(), &text), 1);
  EXPECT_EQ(text, nullptr);
  text = reinterpret_cast<char*>(1);
  EXPECT_EQ(host->OnDataRead(0, 0, &text), 1);
  EXPECT_EQ(text, nullptr);
  text = reinterpret_cast<char*>(1);
  EXPECT_EQ(host->OnDataWrite(0, 0, &text), 1);
  EXPECT_EQ(text, nullptr);
  text = reinterpret_cast<char*>(1);
  EXPECT_EQ(host->GetDeviceStatus(&text), 1);
  EXPECT_EQ(text, nullptr);
  text = reinterpret_cast<char*>(1);
  host->WriteLog(0, &text);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(host->FreeDriver(), 0);

  // The kernel-missing message as well.
  kernel->SetEntryMode(kEntryNoReference);
  text = reinterpret_cast<char*>(1);
  EXPECT_EQ(host->IniDriver(0, 0, block.data(), &text), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(host->FreeDriver(), 0);
}

}  // namespace
