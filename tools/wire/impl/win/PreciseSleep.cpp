#include "PreciseSleep.h"

namespace wire {

// Windows has no per-thread timer slack; sleeps end at the system timer's resolution.
void UsePreciseSleeps() {}

}  // namespace wire
