/*
 * Finds the process's threads in a snapshot and asks Windows for the kernel and user time of each,
 * added up in nanoseconds.
 */
#include "ThreadCpu.h"

#include <windows.h>
#include <tlhelp32.h>

namespace bench {

namespace {

// Kernel plus user time of a thread; FILETIME counts 100 ns.
uint64_t CpuNs(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
  // High part 1 with low part 0 is 4294967296 units of 100 ns, about 429.5 s.
  const uint64_t k = (static_cast<uint64_t>(kernel.dwHighDateTime) << 32) | kernel.dwLowDateTime;
  const uint64_t u = (static_cast<uint64_t>(user.dwHighDateTime) << 32) | user.dwLowDateTime;
  return (k + u) * 100;
}

}  // namespace

std::map<uint64_t, uint64_t> ThreadCpuTimes() {
  std::map<uint64_t, uint64_t> times;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return times;
  THREADENTRY32 entry{};
  // Thread32First fails unless dwSize is set.
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    // A thread snapshot covers the whole system, whatever process id it was given.
    if (entry.th32OwnerProcessID != self) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
    // A thread that ended since the snapshot is left out.
    if (!thread) continue;
    times[entry.th32ThreadID] = CpuNs(thread);
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return times;
}

uint64_t CallingThreadCpuNs() { return CpuNs(GetCurrentThread()); }

}  // namespace bench
