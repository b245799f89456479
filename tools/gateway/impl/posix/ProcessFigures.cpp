// The process's figures from the system: CPU time by getrusage, memory from /proc/self/statm,
// open descriptors by counting /proc/self/fd.
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Metrics.h"

namespace gateway {

ProcessFigures ReadProcessFigures() {
  ProcessFigures p;
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) {
    p.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  std::ifstream statm("/proc/self/statm");
  double pages_virtual = 0, pages_resident = 0;
  if (statm >> pages_virtual >> pages_resident) {
    const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
    p.virtual_bytes = pages_virtual * page;
    p.resident_bytes = pages_resident * page;
  }
  std::error_code failed;
  for (std::filesystem::directory_iterator it("/proc/self/fd", failed), end; !failed && it != end; it.increment(failed))
    ++p.open_fds;
  return p;
}

}  // namespace gateway
