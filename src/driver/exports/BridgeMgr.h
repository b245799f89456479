// TBridgeMgr: the process-wide registry of driver bridges, one per host thread, and the owner
// of the kernel library and its factory interface.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kernel/kernel.h"
#include "platform/library.h"
#include "platform/lock.h"

class TDriverBridge;

// "Bridge" followed by the calling thread's id in unsigned decimal.
std::string BridgeKey();

class TBridgeMgr {
 public:
  TBridgeMgr();
  virtual ~TBridgeMgr();
  TBridgeMgr(const TBridgeMgr&) = delete;
  TBridgeMgr& operator=(const TBridgeMgr&) = delete;

  // The calling thread's bridge, created and registered on its first call; null while the
  // kernel library cannot be loaded (every call tries again).
  TDriverBridge* GetBridge();
  // The bridge registered under exactly `key`, or null.
  TDriverBridge* FindBridge(const std::string& key) const;
  // Frees the calling thread's bridge and takes it out of the registry.
  void RemoveBridge();
  int32_t BridgeCount() const { return static_cast<int32_t>(FBridges.size()); }

 private:
  void LoadKernel();
  void FreeBridges();

  plat::Lock FLock;
  std::vector<std::pair<std::string, TDriverBridge*>> FBridges;
  plat::ModuleHandle FKernelLib = nullptr;
  IntfPtr<IKernel> FKernel;
  bool FKernelLoaded = false;
  GetKernelEntry FGetKernel = nullptr;
};
