/*
 * Gives all log file objects one shared table whose three non-standard slots do nothing.
 */
#include "KernelLogFile.h"

KernelLogFile::KernelLogFile() {
  static const ILogFileVtbl table = [] {
    ILogFileVtbl t{};
    FillUnknown(t);
    t.Slot3 = t.Slot4 = t.Slot5 = &ReservedSlot;
    return t;
  }();
  vtbl = &table;
}

IntfPtr<KernelLogFile> KernelLogFile::Create() { return Make(new KernelLogFile); }
