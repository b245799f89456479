// What a process holds, for tests that check that repeated work leaves nothing behind: open
// descriptors (handles on Windows), threads, and resident memory.
#pragma once
#include <cstdint>

struct ProcessFigures {
  int64_t handles = -1;  // open file descriptors; handles on Windows (see win/ProcessFigures.cpp)
  int64_t threads = -1;
  int64_t residentKb = -1;
};

ProcessFigures MeasureProcess();
