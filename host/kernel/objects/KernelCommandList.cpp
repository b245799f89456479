#include "KernelCommandList.h"

namespace {

KernelCommandList& Of(ICommandList* self) { return *static_cast<KernelCommandList*>(self); }

void KSTDCALL GetItemSlot(ICommand** result, ICommandList* self, int32_t index) {
  ICommand* item = Of(self).Item(index);
  if (item) item->AddRef();
  *result = item;
}
int32_t KSTDCALL GetCountSlot(ICommandList* self) { return Of(self).Count(); }

}  // namespace

KernelCommandList::KernelCommandList() {
  static const ICommandListVtbl table = [] {
    ICommandListVtbl t{};
    FillUnknown(t);
    t.GetItem = &GetItemSlot;
    t.GetCount = &GetCountSlot;
    return t;
  }();
  vtbl = &table;
}

IntfPtr<KernelCommandList> KernelCommandList::Create() { return Make(new KernelCommandList); }

ICommand* KernelCommandList::Item(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<size_t>(index)].Get();
}
