// The entries of the host's memory manager, as each backend finds them.
#pragma once
#include <cstdint>

#include "platform/callconv.h"

namespace plat {

using HostGetMemEntry = void*(KREGISTER*)(int32_t size);
using HostFreeMemEntry = int32_t(KREGISTER*)(void* block);
using HostReallocMemEntry = void*(KREGISTER*)(void* block, int32_t size);

struct HostEntries {
  HostGetMemEntry getMem = nullptr;
  HostFreeMemEntry freeMem = nullptr;
  HostReallocMemEntry reallocMem = nullptr;
};

// Looks the three entries up; members stay null when the manager is not there.
HostEntries FindHostEntries();

}  // namespace plat
