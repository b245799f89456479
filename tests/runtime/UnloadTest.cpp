// Unloading the driver while a bridge is alive disposes of nothing: a program of its own,
// since the bridge outlives every later case.
#include <gtest/gtest.h>

#include "DriverHost.h"
#include "Worker.h"

// What the ended thread's bridge holds (event object, driver instance, kernel) stays allocated
// for good once the driver is unloaded: the leak check is told that this leak is the point.
extern "C" const char* __lsan_default_suppressions() { return "leak:UnloadTest.cpp"; }

namespace {

TEST(Unload, LeavesLiveBridgesDriversAndTheKernelAlone) {
  // The test's own hold on DrKernel.dll keeps its counts readable after the driver is gone.
  plat::ModuleHandle kernelLib = plat::LoadModule("DrKernel.dll");
  auto entry = reinterpret_cast<GetKernelControlEntry>(plat::FindEntry(kernelLib, "GetKernelControl"));
  ASSERT_NE(entry, nullptr);
  IKernelControl& kernel = *entry();
  {
    DriverHost host;
    ASSERT_TRUE(host.Loaded());
    {
      // A thread that ends without FreeDriver leaves its bridge registered.
      Worker gone;
      std::vector<uint8_t> block = host.DefaultBlock();
      char* message = nullptr;
      ASSERT_EQ(gone.Run([&] { return host->IniDriver(0, 0, block.data(), &message); }), 1);
    }
    EXPECT_EQ(host->FreeDriver(), 0);
    EXPECT_EQ(kernel.LiveKernels(), 1) << "the manager stays while the ended thread's bridge is left";
    EXPECT_EQ(kernel.LiveDrivers(), 1);
  }
  EXPECT_EQ(plat::FindLoadedModule("KALVERA.dll"), nullptr);
  EXPECT_EQ(kernel.LiveKernels(), 1);
  EXPECT_EQ(kernel.LiveDrivers(), 1);
  KernelCall call{};
  for (int32_t i = 0; kernel.GetCall(i, &call); ++i) EXPECT_NE(call.slot, kSlotStop);
}

}  // namespace
