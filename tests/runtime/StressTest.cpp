// Sixteen host threads start, use and stop their drivers over and over while the bridge
// manager comes and goes; run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "DriverHost.h"
#include "borlndmm.h"

namespace {

// Together 16 * 25 * 12 = 4800 cycles, half of them on threads that start a driver.
constexpr int kThreads = 16;
constexpr int kRounds = 25;
constexpr int kCyclesPerRound = 12;

// All threads meet here after each round; the last to arrive runs `check` first.
class Meeting {
 public:
  explicit Meeting(int parties) : parties_(parties) {}
  template <class F>
  void Arrive(F check) {
    std::unique_lock<std::mutex> guard(lock_);
    // Remembered before waiting: the wait ends when the round number moves on. The arrival count
    // would not do, since it returns to 0 and a fast thread may already be arriving for the next
    // round.
    const int round = round_;
    if (++arrived_ == parties_) {
      // Runs under the lock while the other parties are held in Arrive, so no thread is inside a
      // cycle.
      check();
      arrived_ = 0;
      ++round_;
      met_.notify_all();
      return;
    }
    met_.wait(guard, [&] { return round_ != round; });
  }

 private:
  std::mutex lock_;
  std::condition_variable met_;
  const int parties_;
  int arrived_ = 0;
  int round_ = 0;
};

// Leaves null behind, so the next call starts from an empty variable and a second Free does
// nothing.
void Free(char*& text) {
  if (text) SysFreeMem(text);
  text = nullptr;
}

TEST(Stress, SixteenThreadsCycleWhileTheManagerComesAndGoes) {
  DriverHost host;
  ASSERT_TRUE(host.Loaded());
  IKernelControl* kernel = host.Control();
  ASSERT_NE(kernel, nullptr);
  kernel->Reset();
  // No check below reads recorded calls.
  kernel->SetRecording(0);
  const char16_t reply[] = u"ok";
  kernel->SetAnswer(kSlotReadData, 0, reply, 2);
  kernel->SetAnswer(kSlotGetStatus, 0, reply, 2);

  Meeting meeting(kThreads);
  std::mutex failuresLock;
  std::vector<std::string> failures;
  // Needs no atomic: it changes only inside the meeting's check, under that lock, and is read
  // after the joins.
  int managerGoneAtMeetings = 0;
  auto fail = [&](const std::string& what) {
    std::lock_guard<std::mutex> guard(failuresLock);
    if (failures.size() < 20) failures.push_back(what);
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<uint8_t> block = host.DefaultBlock();
      // Even threads run their driver; odd ones only look, without ever starting one, so that
      // their calls race with the disposal of the manager by the others.
      const bool starter = t % 2 == 0;
      for (int round = 0; round < kRounds; ++round) {
        for (int cycle = 0; cycle < kCyclesPerRound; ++cycle) {
          char* text = nullptr;
          if (starter) {
            if (host->IniDriver(t, cycle, block.data(), &text) != 1) fail("IniDriver");
            Free(text);
            if (host->OnDataRead(t, cycle, &text) != 1) fail("OnDataRead");
            Free(text);
            if (host->DetectScanTime() != 0) fail("DetectScanTime");
            if (host->GetDeviceStatus(&text) != 1) fail("GetDeviceStatus");
            Free(text);
          } else {
            if (host->OnDataRead(t, cycle, &text) != 0) fail("OnDataRead without a driver");
            const int16_t scan = host->DetectScanTime();
            // Either answer is right, depending on whether a manager is alive at that moment.
            if (scan != 0 && scan != 50) fail("DetectScanTime without a driver");
            if (host->IniDriverEx(t) != 0) fail("IniDriverEx without a driver");
            if (host->GetDeviceStatus(&text) != 0) fail("GetDeviceStatus without a driver");
            if (text) fail("text without a driver");
          }
          // Odd threads need this too, because GetDeviceStatus gives them a bridge that would keep
          // the manager alive.
          if (host->FreeDriver() != 0) fail("FreeDriver");
        }
        meeting.Arrive([&] {
          // Every thread has freed its bridge before arriving, so 50 is due at each meeting.
          if (host->DetectScanTime() == 50) ++managerGoneAtMeetings;
        });
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  // The message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(managerGoneAtMeetings, kRounds) << "every bridge was freed, so was the manager";
  EXPECT_EQ(host->DetectScanTime(), 50);
  EXPECT_EQ(kernel->LiveKernels(), 0);
  EXPECT_EQ(kernel->LiveDrivers(), 0);
  // The manager is gone at each of the 25 meetings, so at least 25 loads follow; disposals within
  // a round add more.
  EXPECT_GE(kernel->EntryCalls(), kRounds) << "each new manager loads the kernel again";
  EXPECT_EQ(HostMemLiveBlocks(), 0);
}

}  // namespace
