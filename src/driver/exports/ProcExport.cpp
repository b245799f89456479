#include "exports/ProcExport.h"

#include <utility>

#include "exports/BridgeMgr.h"
#include "exports/DriverBridge.h"
#include "platform/guarded.h"
#include "platform/lock.h"

namespace {

// Guards the creation and the disposal of the manager. A static object: the module's
// initialisation creates it and its unload deletes it; nothing else is disposed of at unload.
plat::Lock ExportLock;

// The manager and the number of export calls using it right now, guarded by UseLock. A call
// holds a use from the moment it reads the manager until it is done with its bridge, so a
// concurrent FreeDriver never frees the manager under it: the disposal happens only when no
// call uses the manager, and when one does, the last call to leave completes it. Lock order:
// ExportLock, then UseLock, then the manager's own lock; UseLock is never held while calling
// into the manager's registry or the driver.
plat::Lock UseLock;
TBridgeMgr* BridgeManager = nullptr;
int32_t Users = 0;
bool DisposePending = false;

// Frees the manager when no call uses it and no bridge is left. Runs under ExportLock.
void DisposeIdleManager() {
  TBridgeMgr* idle = nullptr;
  {
    plat::LockGuard guard(UseLock);
    if (!BridgeManager) return;
    if (Users > 0) {
      DisposePending = true;
      return;
    }
    DisposePending = false;
    if (BridgeManager->BridgeCount() != 0) return;
    idle = std::exchange(BridgeManager, nullptr);
  }
  delete idle;
}

// One export call's use of the manager; null when there is none.
class ManagerUse {
 public:
  ManagerUse(const ManagerUse&) = delete;
  ManagerUse& operator=(const ManagerUse&) = delete;
  ~ManagerUse() {
    if (!mgr_) return;
    bool last;
    {
      plat::LockGuard guard(UseLock);
      last = --Users == 0 && DisposePending;
    }
    if (last) {
      plat::LockGuard guard(ExportLock);
      DisposeIdleManager();
    }
  }

  // The manager if one exists; never creates it and never takes ExportLock.
  static ManagerUse Existing() {
    plat::LockGuard guard(UseLock);
    return ManagerUse(BridgeManager);
  }

  // The calling thread's bridge; null without a manager or while the kernel cannot be loaded.
  TDriverBridge* Bridge() const { return mgr_ ? mgr_->GetBridge() : nullptr; }

 private:
  friend ManagerUse EnsureBridgeMgr();
  // Called under UseLock.
  explicit ManagerUse(TBridgeMgr* mgr) : mgr_(mgr) {
    if (mgr_) ++Users;
  }
  TBridgeMgr* const mgr_;
};

// The manager, created first when there is none; the use is taken before ExportLock is left.
ManagerUse EnsureBridgeMgr() {
  plat::LockGuard exportGuard(ExportLock);
  plat::LockGuard guard(UseLock);
  if (!BridgeManager) BridgeManager = new TBridgeMgr();
  return ManagerUse(BridgeManager);
}

// Stops and frees the calling thread's bridge, then the manager when no bridge is left.
// Answers the low 8 bits of the driver's stop status, 0 when nothing was stopped.
uint8_t StopAndDispose() {
  plat::LockGuard guard(ExportLock);
  TBridgeMgr* mgr;
  {
    plat::LockGuard useGuard(UseLock);
    mgr = BridgeManager;
  }
  if (!mgr) return 0;
  uint8_t status = 0;
  if (TDriverBridge* bridge = mgr->GetBridge()) {
    status = static_cast<uint8_t>(bridge->StopDriver());
    mgr->RemoveBridge();
  }
  DisposeIdleManager();
  return status;
}

}  // namespace

KEXPORT void KSTDCALL WriteLog(uint32_t flag, char** text) {
  plat::Guarded([&] {
    ManagerUse use = EnsureBridgeMgr();
    if (TDriverBridge* bridge = use.Bridge()) bridge->WriteLog(static_cast<uint8_t>(flag), text);
  });
}

KEXPORT void KSTDCALL ReleaseDriver() {
  plat::Guarded([] { StopAndDispose(); });
}

KEXPORT uint8_t KSTDCALL FreeDriver() {
  return plat::Guarded<uint8_t>(0, [] { return StopAndDispose(); });
}

KEXPORT uint8_t KSTDCALL OnDataWrite(int32_t arg1, int32_t arg2, char** text) {
  return plat::Guarded<uint8_t>(0, [&] {
    ManagerUse use = ManagerUse::Existing();
    TDriverBridge* bridge = use.Bridge();
    return bridge && bridge->OnDataWrite(arg1, arg2, text) ? 1 : 0;
  });
}

KEXPORT uint8_t KSTDCALL OnDataRead(int32_t arg1, int32_t arg2, char** text) {
  return plat::Guarded<uint8_t>(0, [&] {
    ManagerUse use = ManagerUse::Existing();
    TDriverBridge* bridge = use.Bridge();
    return bridge && bridge->OnDataRead(arg1, arg2, text) ? 1 : 0;
  });
}

KEXPORT int16_t KSTDCALL DetectScanTime() {
  constexpr int16_t kNoBridge = 50;
  return plat::Guarded(kNoBridge, [&] {
    ManagerUse use = ManagerUse::Existing();
    TDriverBridge* bridge = use.Bridge();
    return bridge ? bridge->DetectScanTime() : kNoBridge;
  });
}

KEXPORT uint8_t KSTDCALL GetDeviceStatus(char** text) {
  return plat::Guarded<uint8_t>(0, [&] {
    ManagerUse use = EnsureBridgeMgr();
    TDriverBridge* bridge = use.Bridge();
    return bridge && bridge->GetDeviceStatus(text) ? 1 : 0;
  });
}

KEXPORT uint8_t KSTDCALL IniDriverEx(int32_t arg) {
  return plat::Guarded<uint8_t>(0, [&] {
    ManagerUse use = ManagerUse::Existing();
    TDriverBridge* bridge = use.Bridge();
    return bridge && bridge->IniDriverEx(arg) ? 1 : 0;
  });
}

KEXPORT uint8_t KSTDCALL IniDriver(int32_t arg1, int32_t arg2, void* pdb, char** message) {
  return plat::Guarded<uint8_t>(0, [&] {
    ManagerUse use = EnsureBridgeMgr();
    TDriverBridge* bridge = use.Bridge();
    return bridge && bridge->IniDriver(arg1, arg2, pdb, message) ? 1 : 0;
  });
}
