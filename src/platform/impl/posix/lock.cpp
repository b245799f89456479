/*
 * Builds a std::recursive_mutex inside the lock's own storage, so the thread holding it may enter
 * again and must leave once for each entry.
 */
#include "platform/lock.h"

#include <mutex>
#include <new>

namespace plat {

static_assert(sizeof(std::recursive_mutex) <= 64, "lock storage");

Lock::Lock() { new (storage_) std::recursive_mutex(); }
Lock::~Lock() { std::launder(reinterpret_cast<std::recursive_mutex*>(storage_))->~recursive_mutex(); }
void Lock::Enter() { std::launder(reinterpret_cast<std::recursive_mutex*>(storage_))->lock(); }
void Lock::Leave() { std::launder(reinterpret_cast<std::recursive_mutex*>(storage_))->unlock(); }

}  // namespace plat
