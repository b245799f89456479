// The host's shared memory manager: the allocator of every text handed to the host. It is
// the module borlndmm.dll already loaded in the process (register convention) on Windows,
// the global symbols SysGetMem, SysFreeMem and SysReallocMem on posix.
#pragma once
#include <cstdint>

namespace plat {

// Looks the manager's entries up once; later calls answer from that lookup.
bool HostMemoryAvailable();
// Null when the manager is missing or refuses.
void* HostGetMem(int32_t size);
int32_t HostFreeMem(void* block);

}  // namespace plat
