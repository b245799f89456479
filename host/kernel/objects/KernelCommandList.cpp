/*
 * Command lists share one table, which ListTable fills on first construction.
 */
#include "KernelCommandList.h"

KernelCommandList::KernelCommandList() {
  static const ICommandListVtbl table = ListTable();
  vtbl = &table;
}

IntfPtr<KernelCommandList> KernelCommandList::Create() { return Make(new KernelCommandList); }
