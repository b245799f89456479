#include "ValueClock.h"

#include <time.h>

// The coarse clock is read from the vDSO without a system call.
int64_t value_clock::NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
