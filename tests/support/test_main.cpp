// Entry of every test program. The driver's texts are code page 936 bytes, so the tests are
// only meaningful where that is the process's ANSI code page (under Wine: LC_ALL=zh_CN.UTF-8).
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/codepage.h"

// Defaults of the sanitizer runtimes, read when the program starts. Their tracking of the
// thread-local blocks of loaded modules guesses a block's extent from a header it assumes in
// front of any block that starts 16 bytes into a page; a block of their own allocator that
// happens to start there yields a garbage range, which the leak check then scans and crashes
// on. Those blocks come from the sanitizers' own allocator, which tracks them without it.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
extern "C" const char* __tsan_default_options() { return "intercept_tls_get_addr=0"; }

int main(int argc, char** argv) {
  if (plat::AnsiCodePage() != 936) {
    std::fprintf(stderr, "FATAL: the ANSI code page is %u, the tests need 936 (run under LC_ALL=zh_CN.UTF-8)\n",
                 plat::AnsiCodePage());
    return 2;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
