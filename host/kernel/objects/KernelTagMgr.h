// A kernel's tag list: the tags of a channel in the order the kernel keeps them.
#pragma once
#include <cstdint>
#include <vector>

#include "KernelObject.h"
#include "KernelTag.h"
#include "kernel/objects.h"

class KernelTagMgr final : public KernelObject<KernelTagMgr, ITagMgr> {
 public:
  static IntfPtr<KernelTagMgr> Create();
  static bool IsOwnIid(const Guid& iid) { return iid == kIidTagMgr; }

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  KernelTag* Item(int32_t index) const;                   // not counted; null outside the list
  void Add(KernelTag* tag) { items_.emplace_back(tag); }  // keeps a counted reference
  void Clear() { items_.clear(); }

 private:
  friend class KernelObject<KernelTagMgr, ITagMgr>;
  KernelTagMgr();
  ~KernelTagMgr() = default;

  std::vector<IntfPtr<KernelTag>> items_;
};
