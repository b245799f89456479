// A kernel's tag list: the tags of a channel in the order the kernel keeps them. The kernel may
// show a part of them for a while (the tags one reply serves) and the whole list again after.
#pragma once
#include "KernelList.h"
#include "KernelTag.h"
#include "kernel/objects.h"

class KernelTagMgr final : public KernelList<KernelTagMgr, ITagMgr, ITagMgrVtbl, ITag, KernelTag> {
 public:
  static IntfPtr<KernelTagMgr> Create();
  static bool IsOwnIid(const Guid& iid) { return iid == kIidTagMgr; }

  using KernelList::Show;

 private:
  friend class KernelObject<KernelTagMgr, ITagMgr>;
  KernelTagMgr();
  ~KernelTagMgr() = default;
};
