// A kernel's log file object. The driver only keeps a reference to it, so it holds no state
// beyond its reference count.
#pragma once
#include "KernelObject.h"
#include "kernel/objects.h"

class KernelLogFile final : public KernelObject<KernelLogFile, ILogFile> {
 public:
  static IntfPtr<KernelLogFile> Create();
  static bool IsOwnIid(const Guid& iid) { return iid == kIidLogFile; }

 private:
  friend class KernelObject<KernelLogFile, ILogFile>;
  KernelLogFile();
  ~KernelLogFile() = default;
};
