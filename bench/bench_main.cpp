// Entry of the benchmark program, shared by every benchmark source here.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
