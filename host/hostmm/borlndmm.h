// The host's shared memory manager as a test host sees it: the three entries every host string
// comes from (register convention), and controls that count the blocks and make requests fail.
#pragma once
#include <cstdint>

#include "platform/callconv.h"

extern "C" {

KEXPORT void* KREGISTER SysGetMem(int32_t size);
KEXPORT int32_t KREGISTER SysFreeMem(void* block);  // 0 when freed, 1 for a foreign block
KEXPORT void* KREGISTER SysReallocMem(void* block, int32_t size);

// Number of blocks handed out and not yet freed.
KEXPORT int32_t HostMemLiveBlocks();
// The requested size of a live block of this manager; -1 for anything else.
KEXPORT int32_t HostMemBlockSize(const void* block);
// Which SysGetMem requests answer null from now on: -1 none, 0 all, n > 0 those of n bytes.
KEXPORT void HostMemFailRequests(int32_t size);
}
