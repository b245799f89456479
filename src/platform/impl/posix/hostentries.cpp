#include "../hostentries.h"

#include "platform/library.h"

namespace plat {

// The host's manager provides the three entries as global symbols of the process.
HostEntries FindHostEntries() {
  HostEntries entries;
  entries.getMem = reinterpret_cast<HostGetMemEntry>(FindGlobalEntry("SysGetMem"));
  entries.freeMem = reinterpret_cast<HostFreeMemEntry>(FindGlobalEntry("SysFreeMem"));
  entries.reallocMem = reinterpret_cast<HostReallocMemEntry>(FindGlobalEntry("SysReallocMem"));
  return entries;
}

}  // namespace plat
