// The list of commands a kernel already holds, handed to the driver so that a new read can
// ride on one of them. It answers only the standard unknown interface.
#pragma once
#include "KernelList.h"
#include "kernel/objects.h"

class KernelCommandList final
    : public KernelList<KernelCommandList, ICommandList, ICommandListVtbl, ICommand, ICommand> {
 public:
  static IntfPtr<KernelCommandList> Create();
  static bool IsOwnIid(const Guid&) { return false; }

 private:
  friend class KernelObject<KernelCommandList, ICommandList>;
  KernelCommandList();
  ~KernelCommandList() = default;
};
