#include "platform/hostmem.h"

#include "hostentries.h"

namespace plat {

namespace {

// The manager counts only when it has all three entries.
const HostEntries& Manager() {
  static const HostEntries entries = [] {
    HostEntries found = FindHostEntries();
    if (!found.getMem || !found.freeMem || !found.reallocMem) found = HostEntries();
    return found;
  }();
  return entries;
}

// Looked up while the module loads, so that no later call races to do it first.
[[maybe_unused]] const HostEntries& lookedUpAtLoad = Manager();

}  // namespace

bool HostMemoryAvailable() { return Manager().getMem != nullptr; }

void* HostGetMem(int32_t size) {
  if (size <= 0 || !Manager().getMem) return nullptr;
  return Manager().getMem(size);
}

int32_t HostFreeMem(void* block) {
  if (!block) return 0;
  if (!Manager().freeMem) return -1;
  return Manager().freeMem(block);
}

}  // namespace plat
