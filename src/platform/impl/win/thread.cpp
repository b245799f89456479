/*
 * Answers the id that Windows gives the calling thread.
 */
#include "platform/thread.h"

#include <windows.h>

namespace plat {

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

}  // namespace plat
