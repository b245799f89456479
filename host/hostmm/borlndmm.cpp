// A stand-in of the host's shared memory manager that keeps a table of its live blocks, so
// that a test can see which texts the driver handed over and whether the host can free them.
#include "borlndmm.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace {

std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_map<const void*, int32_t>& Blocks() {
  static std::unordered_map<const void*, int32_t> blocks;
  return blocks;
}
int32_t failingSize = -1;

bool Refuses(int32_t size) { return failingSize == 0 || failingSize == size; }

}  // namespace

void* KREGISTER SysGetMem(int32_t size) {
  std::lock_guard<std::mutex> guard(TableLock());
  if (size <= 0 || Refuses(size)) return nullptr;
  void* block = std::malloc(static_cast<size_t>(size));
  if (block) Blocks()[block] = size;
  return block;
}

int32_t KREGISTER SysFreeMem(void* block) {
  std::lock_guard<std::mutex> guard(TableLock());
  if (Blocks().erase(block) == 0) return 1;
  std::free(block);
  return 0;
}

void* KREGISTER SysReallocMem(void* block, int32_t size) {
  std::lock_guard<std::mutex> guard(TableLock());
  if (Blocks().count(block) == 0 || size <= 0 || Refuses(size)) return nullptr;
  void* moved = std::realloc(block, static_cast<size_t>(size));
  if (!moved) return nullptr;
  Blocks().erase(block);
  Blocks()[moved] = size;
  return moved;
}

int32_t HostMemLiveBlocks() {
  std::lock_guard<std::mutex> guard(TableLock());
  return static_cast<int32_t>(Blocks().size());
}

int32_t HostMemBlockSize(const void* block) {
  std::lock_guard<std::mutex> guard(TableLock());
  auto it = Blocks().find(block);
  return it == Blocks().end() ? -1 : it->second;
}

void HostMemFailRequests(int32_t size) {
  std::lock_guard<std::mutex> guard(TableLock());
  failingSize = size;
}
