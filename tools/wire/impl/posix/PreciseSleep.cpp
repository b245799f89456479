#include "PreciseSleep.h"

#include <sys/prctl.h>

namespace wire {

// Linux lets a thread's timers end up to 50 µs late by default, to bundle wake-ups; 1 ns asks
// for the earliest wake-up the scheduler can give.
void UsePreciseSleeps() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

}  // namespace wire
