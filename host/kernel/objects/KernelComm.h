// A kernel's port object. The driver only sets the port option; the kernel reads it back.
#pragma once
#include <cstdint>
#include <optional>

#include "KernelObject.h"
#include "kernel/objects.h"

class KernelComm final : public KernelObject<KernelComm, IComm> {
 public:
  static IntfPtr<KernelComm> Create();
  static bool IsOwnIid(const Guid& iid) { return iid == kIidComm; }

  // The last flag set (-1 or 0 as passed, any non-zero meaning true); empty until set.
  std::optional<int32_t> PortOption() const { return portOption_; }
  void SetPortOption(int32_t flag) { portOption_ = flag; }

 private:
  friend class KernelObject<KernelComm, IComm>;
  KernelComm();
  ~KernelComm() = default;

  std::optional<int32_t> portOption_;
};
