/*
 * Keeps one bridge per host thread in a list of key and pointer, the key being text built from the
 * thread id. GetBridge loads the kernel library on demand, searches the list and appends a new
 * bridge that holds the shared kernel reference. The list owns its bridges, which RemoveBridge or
 * the destructor deletes. GetBridge and RemoveBridge lock the list; FindBridge does not, and runs
 * inside GetBridge's lock.
 */
#include "exports/BridgeMgr.h"

#include "exports/DriverBridge.h"
#include "platform/thread.h"

std::string BridgeKey() { return "Bridge" + std::to_string(plat::CurrentThreadId()); }

TBridgeMgr::TBridgeMgr() = default;

// Bridges first, then the kernel reference, and only then the library that implements it.
TBridgeMgr::~TBridgeMgr() {
  FreeBridges();
  // Giving up the reference can run code inside the library, so it has to precede the unload.
  FKernel.Reset();
  if (FKernelLib) {
    plat::UnloadModule(FKernelLib);
    FKernelLib = nullptr;
  }
}

TDriverBridge* TBridgeMgr::GetBridge() {
  plat::LockGuard guard(FLock);
  if (!FKernelLoaded) LoadKernel();
  if (!FKernelLoaded) return nullptr;
  const std::string key = BridgeKey();
  if (TDriverBridge* bridge = FindBridge(key)) return bridge;
  FBridges.reserve(FBridges.size() + 1);  // the append below cannot fail once the bridge exists
  auto* bridge = new TDriverBridge();
  FBridges.emplace_back(key, bridge);
  bridge->SetName(key);
  bridge->SetKernel(FKernel);
  return bridge;
}

TDriverBridge* TBridgeMgr::FindBridge(const std::string& key) const {
  const size_t count = FBridges.size();
  for (size_t i = 0; i < count; ++i) {
    if (FBridges[i].first == key) return FBridges[i].second;
  }
  return nullptr;
}

void TBridgeMgr::RemoveBridge() {
  plat::LockGuard guard(FLock);
  const std::string key = BridgeKey();
  for (auto it = FBridges.begin(); it != FBridges.end(); ++it) {
    // Keys are unique, as GetBridge appends only after a failed search, so the first match is the
    // only one.
    if (it->first == key) {
      delete it->second;
      FBridges.erase(it);
      return;
    }
  }
}

// One attempt, undone completely when it fails, so that the next lookup starts afresh.
void TBridgeMgr::LoadKernel() {
  FKernelLib = plat::LoadModule("DrKernel.dll");
  if (!FKernelLib) return;
  FGetKernel = reinterpret_cast<GetKernelEntry>(plat::FindEntry(FKernelLib, "GetKernel"));
  if (!FGetKernel) {
    plat::UnloadModule(FKernelLib);
    FKernelLib = nullptr;
    return;
  }
  IKernel* kernel = nullptr;
  const uint8_t answer = FGetKernel(&kernel);
  FKernel = IntfPtr<IKernel>::Adopt(kernel);
  // Only a nonzero answer without a kernel undoes the load; a zero answer without one counts as
  // loaded, and IniDriver then reports the missing kernel.
  if (answer != 0 && !FKernel) {
    plat::UnloadModule(FKernelLib);
    FKernelLib = nullptr;
    FGetKernel = nullptr;
    return;
  }
  FKernelLoaded = true;
}

void TBridgeMgr::FreeBridges() {
  for (auto& entry : FBridges) delete entry.second;
  FBridges.clear();
  FBridges.shrink_to_fit();
}
