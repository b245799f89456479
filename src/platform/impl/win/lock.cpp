/*
 * Keeps a CRITICAL_SECTION inside the Lock's own bytes, so the object must stay where it was
 * built; a thread may re-enter and must leave as often.
 */
#include "platform/lock.h"

#include <windows.h>

namespace plat {

static_assert(sizeof(CRITICAL_SECTION) <= 64, "lock storage");

static CRITICAL_SECTION* Section(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }

Lock::Lock() { InitializeCriticalSection(Section(storage_)); }
Lock::~Lock() { DeleteCriticalSection(Section(storage_)); }
void Lock::Enter() { EnterCriticalSection(Section(storage_)); }
void Lock::Leave() { LeaveCriticalSection(Section(storage_)); }

}  // namespace plat
