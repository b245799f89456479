/*
 * Takes each figure from its own Win32 query; one that fails leaves its field at -1, so "not
 * measured" stays distinct from a count of zero.
 */
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include "ProcessFigures.h"

ProcessFigures MeasureProcess() {
  ProcessFigures figures;
  DWORD handles = 0;
  if (::GetProcessHandleCount(::GetCurrentProcess(), &handles)) figures.handles = handles;
  PROCESS_MEMORY_COUNTERS memory{};
  if (::K32GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory)) {
    figures.residentKb = static_cast<int64_t>(memory.WorkingSetSize / 1024);
  }
  // A thread snapshot covers the whole system whatever process id is passed, hence the owner check
  // in the loop.
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    figures.threads = 0;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
      if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++figures.threads;
    }
    ::CloseHandle(snapshot);
  }
  return figures;
}
