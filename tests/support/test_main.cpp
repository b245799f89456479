// Entry of every test program. The driver's texts are code page 936 bytes, so the tests are
// only meaningful where that is the process's ANSI code page (under Wine: LC_ALL=zh_CN.UTF-8).
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/codepage.h"

int main(int argc, char** argv) {
  if (plat::AnsiCodePage() != 936) {
    std::fprintf(stderr, "FATAL: the ANSI code page is %u, the tests need 936 (run under LC_ALL=zh_CN.UTF-8)\n",
                 plat::AnsiCodePage());
    return 2;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
