// A kernel's tag list: the tags of a channel in the order the kernel keeps them. The kernel may
// show a part of them for a while (the tags one reply serves) and the whole list again after.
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

  int32_t Count() const { return static_cast<int32_t>(Shown().size()); }
  KernelTag* Item(int32_t index) const;                   // not counted; null outside the list
  void Add(KernelTag* tag) { items_.emplace_back(tag); }  // keeps a counted reference
  void Clear() { items_.clear(); }
  // Shows only `part` (which the caller keeps alive meanwhile) until Show(nullptr) shows the
  // whole list again.
  void Show(const std::vector<IntfPtr<KernelTag>>* part) { part_ = part; }

 private:
  friend class KernelObject<KernelTagMgr, ITagMgr>;
  KernelTagMgr();
  ~KernelTagMgr() = default;

  const std::vector<IntfPtr<KernelTag>>& Shown() const { return part_ ? *part_ : items_; }

  std::vector<IntfPtr<KernelTag>> items_;
  const std::vector<IntfPtr<KernelTag>>* part_ = nullptr;
};
