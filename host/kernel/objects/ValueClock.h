// The clock a kernel tag stamps its value with: milliseconds of the system's monotonic tick.
// A driver sets values in tight loops (every tag of an instrument per reply), so the stamp must
// cost a few nanoseconds rather than the precise clock's hundred or more under Wine; the tick's
// resolution (1 to 16 ms) is fine for a value's age.
#pragma once
#include <cstdint>

namespace value_clock {

int64_t NowMs();

}  // namespace value_clock
