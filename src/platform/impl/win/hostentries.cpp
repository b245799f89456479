#include "../hostentries.h"

#include "platform/library.h"

namespace plat {

// The host's manager is the module borlndmm.dll that the host has already loaded.
HostEntries FindHostEntries() {
  HostEntries entries;
  const ModuleHandle manager = FindLoadedModule("borlndmm.dll");
  if (!manager) return entries;
  entries.getMem = reinterpret_cast<HostGetMemEntry>(FindEntry(manager, "SysGetMem"));
  entries.freeMem = reinterpret_cast<HostFreeMemEntry>(FindEntry(manager, "SysFreeMem"));
  entries.reallocMem = reinterpret_cast<HostReallocMemEntry>(FindEntry(manager, "SysReallocMem"));
  return entries;
}

}  // namespace plat
