/*
 * All tag lists share one method table, built once, with Slot5 pointing to ReservedSlot.
 */
#include "KernelTagMgr.h"

KernelTagMgr::KernelTagMgr() {
  static const ITagMgrVtbl table = [] {
    ITagMgrVtbl t = ListTable();
    t.Slot5 = &ReservedSlot;
    return t;
  }();
  vtbl = &table;
}

IntfPtr<KernelTagMgr> KernelTagMgr::Create() { return Make(new KernelTagMgr); }
