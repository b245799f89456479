// The list of commands a kernel already holds, handed to the driver so that a new read can
// ride on one of them. It answers only the standard unknown interface.
#pragma once
#include <cstdint>
#include <vector>

#include "KernelObject.h"
#include "kernel/objects.h"

class KernelCommandList final : public KernelObject<KernelCommandList, ICommandList> {
 public:
  static IntfPtr<KernelCommandList> Create();
  static bool IsOwnIid(const Guid&) { return false; }

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  ICommand* Item(int32_t index) const;                           // not counted; null outside the list
  void Add(ICommand* command) { items_.emplace_back(command); }  // keeps a counted reference
  void Clear() { items_.clear(); }

 private:
  friend class KernelObject<KernelCommandList, ICommandList>;
  KernelCommandList();
  ~KernelCommandList() = default;

  std::vector<IntfPtr<ICommand>> items_;
};
