// Several host threads: each reaches only its own bridge, event object and driver instance.
#include "RuntimeFixture.h"
#include "Worker.h"

namespace {

TEST_F(Runtime, TwoThreadsHaveTheirOwnBridgesEventObjectsAndDrivers) {
  Worker a, b;
  // Run waits for the result, so the two starts follow one another and do not use the fixture's
  // block_ at the same time.
  const int32_t driverA = a.Run([&] { return Start("COM1"); });
  const int32_t driverB = b.Run([&] { return Start("COM2"); });
  ASSERT_NE(driverA, 0);
  ASSERT_NE(driverB, 0);
  const auto creates = host_.Calls(kSlotCreateDriver);
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_NE(creates[0].events, creates[1].events);
  EXPECT_EQ(creates[0].thread, a.ThreadId());
  EXPECT_EQ(creates[1].thread, b.ThreadId());

  ASSERT_EQ(kernel().SetEventProperty(driverA, u"MinScanTime", 250), 0);
  // The property was set on the first driver's event object alone; the second thread still reads
  // 0.
  EXPECT_EQ(a.Run([&] { return host_->DetectScanTime(); }), 250);
  EXPECT_EQ(b.Run([&] { return host_->DetectScanTime(); }), 0);

  EXPECT_EQ(a.Run([&] { return host_->FreeDriver(); }), 0);
  const auto stops = host_.Calls(kSlotStop);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].driver, driverA);
  char* text = nullptr;
  EXPECT_EQ(b.Run([&] { return host_->OnDataRead(1, 1, &text); }), 1) << "the other thread keeps working";
  EXPECT_EQ(kernel().LiveKernels(), 1) << "the manager stays while a bridge is left";
  // Has to run on the worker: FreeDriver reaches the calling thread's bridge, so the one in
  // TearDown would leave this bridge and the manager alive.
  EXPECT_EQ(b.Run([&] { return host_->FreeDriver(); }), 0);
  EXPECT_EQ(kernel().LiveKernels(), 0);
  EXPECT_EQ(kernel().LiveDrivers(), 0);
}

TEST_F(Runtime, FreeDriverOnAThreadThatNeverStartedStopsNothing) {
  ASSERT_NE(Start(), 0);
  Worker other;
  // Finds no bridge for its thread and answers 0; the manager and the test thread's driver must
  // survive it.
  EXPECT_EQ(other.Run([&] { return host_->FreeDriver(); }), 0);
  EXPECT_TRUE(host_.Calls(kSlotStop).empty());
  EXPECT_EQ(kernel().LiveKernels(), 1);
  char* text = nullptr;
  EXPECT_EQ(host_->OnDataRead(0, 0, &text), 1);
  EXPECT_EQ(host_->FreeDriver(), 0);
  // The single Stop comes from the thread that started the driver.
  EXPECT_EQ(host_.Calls(kSlotStop).size(), 1u);
}

}  // namespace
