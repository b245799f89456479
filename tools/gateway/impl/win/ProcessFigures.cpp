// The process's figures from the system: CPU time by GetProcessTimes, the working set and the
// committed private memory by K32GetProcessMemoryInfo, open handles by GetProcessHandleCount.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include "Metrics.h"

namespace gateway {

namespace {

// A FILETIME's 100-ns units in seconds.
double Seconds(const FILETIME& t) {
  const ULONGLONG units = (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<double>(units) / 1e7;
}

}  // namespace

ProcessFigures ReadProcessFigures() {
  ProcessFigures p;
  const HANDLE self = GetCurrentProcess();
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(self, &created, &exited, &kernel, &user)) p.cpu_seconds = Seconds(kernel) + Seconds(user);
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (K32GetProcessMemoryInfo(self, &memory, sizeof memory)) {
    p.resident_bytes = static_cast<double>(memory.WorkingSetSize);
    p.virtual_bytes = static_cast<double>(memory.PagefileUsage);
  }
  DWORD handles = 0;
  if (GetProcessHandleCount(self, &handles)) p.open_fds = handles;
  return p;
}

}  // namespace gateway
