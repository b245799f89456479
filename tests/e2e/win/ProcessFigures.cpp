#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include "ProcessFigures.h"

namespace {

// The slot a new handle gets: the lowest free one, so it climbs as handles are left open.
// Wine counts no handles (GetProcessHandleCount answers 0); this stands in for the count there.
int64_t NextHandleSlot() {
  HANDLE probe = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &probe, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return -1;
  }
  const auto slot = static_cast<int64_t>(reinterpret_cast<uintptr_t>(probe) / 4);
  ::CloseHandle(probe);
  return slot;
}

}  // namespace

ProcessFigures MeasureProcess() {
  ProcessFigures figures;
  DWORD handles = 0;
  figures.handles =
      ::GetProcessHandleCount(::GetCurrentProcess(), &handles) && handles > 0 ? handles : NextHandleSlot();
  PROCESS_MEMORY_COUNTERS memory{};
  if (::K32GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory)) {
    figures.residentKb = static_cast<int64_t>(memory.WorkingSetSize / 1024);
  }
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
