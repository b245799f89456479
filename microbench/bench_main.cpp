// Entry of the benchmark program, shared by every benchmark source here. The context names the
// process's ANSI code page, which the driver's texts are converted with.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/codepage.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("ansi_code_page", std::to_string(plat::AnsiCodePage()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
