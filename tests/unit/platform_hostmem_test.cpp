// Without the host's memory manager in the process nothing is allocated elsewhere.
#include <gtest/gtest.h>

#include "platform/hostmem.h"

namespace {

TEST(HostMemory, MissingManagerGivesNoMemory) {
  EXPECT_FALSE(plat::HostMemoryAvailable());
  EXPECT_EQ(plat::HostGetMem(16), nullptr);
  EXPECT_EQ(plat::HostGetMem(0), nullptr);
  EXPECT_EQ(plat::HostFreeMem(nullptr), 0);
  int local = 0;
  EXPECT_NE(plat::HostFreeMem(&local), 0);  // nothing to hand it to: reported, not ignored
}

}  // namespace
