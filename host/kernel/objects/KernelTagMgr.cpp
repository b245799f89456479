#include "KernelTagMgr.h"

namespace {

KernelTagMgr& Of(ITagMgr* self) { return *static_cast<KernelTagMgr*>(self); }

int32_t KSTDCALL GetCountSlot(ITagMgr* self) { return Of(self).Count(); }
// The list holds only the kernel's own tags, so the reference handed out is counted without a
// call through the tag's table: a decode fetches every tag of the list.
void KSTDCALL GetItemSlot(ITag** result, ITagMgr* self, int32_t index) {
  KernelTag* item = Of(self).Item(index);
  if (item) item->AddRefDirect();
  *result = item;
}

}  // namespace

KernelTagMgr::KernelTagMgr() {
  static const ITagMgrVtbl table = [] {
    ITagMgrVtbl t{};
    FillUnknown(t);
    t.GetCount = &GetCountSlot;
    t.GetItem = &GetItemSlot;
    t.Slot5 = &ReservedSlot;
    return t;
  }();
  vtbl = &table;
}

IntfPtr<KernelTagMgr> KernelTagMgr::Create() { return Make(new KernelTagMgr); }

KernelTag* KernelTagMgr::Item(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return Shown()[static_cast<size_t>(index)].Get();
}
