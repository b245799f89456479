// --scan as people run it: progress on standard error, the instruments found on standard
// output with the --device list that polls them, or a configuration file written with --save.
#pragma once
#include <csignal>
#include <string>

#include "BusScan.h"

namespace bench {

// Answers the exit code: 0 when an instrument answered, 1 when none did or the line failed.
int RunScanCommand(const ScanPlan& plan, const std::string& save, const volatile std::sig_atomic_t* interrupted);

}  // namespace bench
