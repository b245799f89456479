// The host's shared memory manager: the allocator of every text handed to the host. It is
// the module borlndmm.dll already loaded in the process (register convention) on Windows,
// the global symbols SysGetMem, SysFreeMem and SysReallocMem on posix.
#pragma once
#include <cstdint>

namespace plat {

// Looks the manager's entries up once; later calls answer from that lookup.
bool HostMemoryAvailable();
// Null when the manager is missing or refuses, and for a size below 1.
void* HostGetMem(int32_t size);
// The manager's answer, 0 when the block was released; 0 for null, -1 without a manager.
int32_t HostFreeMem(void* block);

}  // namespace plat
