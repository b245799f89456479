// The bridge manager linked into the test: registry keys are compared whole.
#include <gtest/gtest.h>

#include "exports/BridgeMgr.h"
#include "exports/DriverBridge.h"
#include "platform/thread.h"

namespace {

TEST(BridgeMgr, KeysAreTheThreadIdInDecimalAndMatchOnlyWhole) {
  const std::string key = BridgeKey();
  EXPECT_EQ(key, "Bridge" + std::to_string(plat::CurrentThreadId()));

  TBridgeMgr mgr;
  TDriverBridge* bridge = mgr.GetBridge();
  ASSERT_NE(bridge, nullptr) << "DrKernel.dll not found beside the test program";
  EXPECT_EQ(bridge->Name(), key);
  EXPECT_EQ(mgr.GetBridge(), bridge);
  EXPECT_EQ(mgr.FindBridge(key), bridge);
  // Thread ids 7 and 70 never share a bridge: neither key is a prefix match of the other.
  EXPECT_EQ(mgr.FindBridge(key + "0"), nullptr);
  EXPECT_EQ(mgr.FindBridge(key.substr(0, key.size() - 1)), nullptr);
  EXPECT_EQ(mgr.FindBridge("bridge" + key.substr(6)), nullptr);
  EXPECT_EQ(mgr.BridgeCount(), 1);
  mgr.RemoveBridge();
  EXPECT_EQ(mgr.BridgeCount(), 0);
  EXPECT_EQ(mgr.FindBridge(key), nullptr);
  mgr.RemoveBridge();  // nothing left to remove
  EXPECT_EQ(mgr.BridgeCount(), 0);
}

}  // namespace
