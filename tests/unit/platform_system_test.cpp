// Locks, thread ids, module loading and file tests of the platform layer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/fileexists.h"
#include "platform/library.h"
#include "platform/lock.h"
#include "platform/thread.h"

namespace {

// Exercises the platform services directly against the running system: real threads, a real module
// and a real temporary file. The lock counts its entries per owner, and thread ids tell apart
// threads that are alive together. Module lookups answer null for whatever is absent, and the file
// test accepts neither a directory nor an empty name.
TEST(Lock, IsRecursiveAndExcludesOtherThreadsUntilFullyLeft) {
  plat::Lock lock;
  lock.Enter();
  lock.Enter();  // the owner enters again without blocking
  std::atomic<bool> entered{false};
  std::thread other([&] {
    plat::LockGuard guard(lock);
    entered = true;
  });
  // The pause gives the other thread time to reach the lock, so that a lock which failed to
  // exclude it would show in the flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered);
  lock.Leave();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered) << "one Leave for two Enters still holds the lock";
  lock.Leave();
  // Joining first makes the final check independent of timing: the guard has been entered and left
  // by then.
  other.join();
  EXPECT_TRUE(entered);
}

TEST(CurrentThreadId, IsNonZeroStableAndDiffersBetweenThreads) {
  const uint32_t mine = plat::CurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(plat::CurrentThreadId(), mine);
  uint32_t theirs = 0;
  // The join also orders the write to theirs before the reads below, so a plain integer is enough.
  std::thread([&] { theirs = plat::CurrentThreadId(); }).join();
  EXPECT_NE(theirs, 0u);
  EXPECT_NE(theirs, mine);
}

TEST(Library, MissingModuleAndEntryAreNull) {
  EXPECT_EQ(plat::LoadModule("NoSuchKalveraModule.dll"), nullptr);
  EXPECT_EQ(plat::FindLoadedModule("NoSuchKalveraModule.dll"), nullptr);
  EXPECT_EQ(plat::FindEntry(nullptr, "Anything"), nullptr);
  EXPECT_EQ(plat::FindEntryByOrdinal(nullptr, 1), nullptr);
  // Unloading null has to return quietly, which lets a caller release the result of a failed load.
  plat::UnloadModule(nullptr);
}

// The sample module beside the test program: found by its Windows name, its entry callable,
// known as loaded only while it is.
TEST(Library, LoadsFindsAndUnloadsAModule) {
  ASSERT_EQ(plat::FindLoadedModule("PlatformSample.dll"), nullptr);
  const plat::ModuleHandle module = plat::LoadModule("PlatformSample.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(plat::FindLoadedModule("PlatformSample.dll"), module);
  // The cast must match the entry's real signature, and the pointer may be called only until the
  // module is unloaded.
  auto* answer = reinterpret_cast<int (*)()>(plat::FindEntry(module, "PlatformSampleAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(plat::FindEntry(module, "NoSuchEntry"), nullptr);
  plat::UnloadModule(module);
  EXPECT_EQ(plat::FindLoadedModule("PlatformSample.dll"), nullptr);
}

TEST(FileExists, OnlyForFiles) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::filesystem::path file = dir / ("kalvera-exists-" + std::to_string(plat::CurrentThreadId()) + ".ini");
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // tested.
  std::ofstream(file) << "x";
  EXPECT_TRUE(plat::FileExists(file.string()));
  EXPECT_FALSE(plat::FileExists(dir.string()));
  std::filesystem::remove(file);
  EXPECT_FALSE(plat::FileExists(file.string()));
  EXPECT_FALSE(plat::FileExists(""));
}

}  // namespace
