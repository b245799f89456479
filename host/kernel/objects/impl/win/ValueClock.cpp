#include "ValueClock.h"

#include <windows.h>

// The tick count is read from memory the system shares with every process.
int64_t value_clock::NowMs() { return static_cast<int64_t>(GetTickCount64()); }
