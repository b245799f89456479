// Channels end with their driver: starting and stopping the driver many times in one process
// leaves no thread, descriptor, trace file or memory behind.
#include <cstdio>
#include <filesystem>

#include "EndToEnd.h"
#include "ProcessFigures.h"

namespace {

constexpr int kWarmUpCycles = 200;  // lets the allocator and the loaded modules settle first
constexpr int kCycles = 10000;
// What the process may hold more after the cycles than before them.
constexpr int64_t kHandleSlack = 4;
constexpr int64_t kThreadSlack = 1;
constexpr int64_t kResidentSlackKb = 256;  // about 26 bytes a cycle

// Sanitizers keep memory of their own for every thread that ever ran (and AddressSanitizer
// holds freed blocks back), so resident memory says nothing there; the leak checker does.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif

}  // namespace

TEST_F(EndToEnd, TenThousandStartsAndStopsLeaveNothingBehind) {
  std::filesystem::create_directories(traceDir_);
  // A channel with its transport open, its thread running and its trace file written.
  const auto cycle = [&] {
    Start({"COMMLINK"}, {{"trace", true}, {"traceDir", traceDir_}});
    Stop();
  };
  for (int i = 0; i < kWarmUpCycles && !HasFatalFailure(); ++i) cycle();
  const ProcessFigures before = MeasureProcess();
  ASSERT_GT(before.handles, 0);
  ASSERT_GT(before.threads, 0);
  ASSERT_GT(before.residentKb, 0);
  for (int i = 0; i < kCycles && !HasFatalFailure(); ++i) cycle();
  const ProcessFigures after = MeasureProcess();
  std::printf("%d start/stop cycles: handles %lld -> %lld, threads %lld -> %lld, resident %lld -> %lld kB\n", kCycles,
              static_cast<long long>(before.handles), static_cast<long long>(after.handles),
              static_cast<long long>(before.threads), static_cast<long long>(after.threads),
              static_cast<long long>(before.residentKb), static_cast<long long>(after.residentKb));
  EXPECT_LE(after.handles, before.handles + kHandleSlack) << "descriptors before " << before.handles;
  EXPECT_LE(after.threads, before.threads + kThreadSlack) << "threads before " << before.threads;
  if (kResidentMemoryTells) {
    EXPECT_LE(after.residentKb, before.residentKb + kResidentSlackKb) << "kB resident before " << before.residentKb;
  }
  EXPECT_EQ(snapshot_(channel_, nullptr, 0), 0) << "the last channel is still registered";
}
