/*
 * Builds one interface table shared by all port objects; SetPortOption is the only slot beyond the
 * standard three that stores anything, the reserved ones do nothing.
 */
#include "KernelComm.h"

namespace {

void KSTDCALL SetPortOptionSlot(IComm* self, int32_t flag) { static_cast<KernelComm*>(self)->SetPortOption(flag); }

}  // namespace

KernelComm::KernelComm() {
  static const ICommVtbl table = [] {
    ICommVtbl t{};
    FillUnknown(t);
    t.Slot3 = t.Slot4 = t.Slot5 = t.Slot6 = t.Slot7 = &ReservedSlot;
    t.SetPortOption = &SetPortOptionSlot;
    t.Slot9 = &ReservedSlot;
    return t;
  }();
  vtbl = &table;
}

IntfPtr<KernelComm> KernelComm::Create() { return Make(new KernelComm); }
