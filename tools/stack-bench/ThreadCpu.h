// CPU time of the process's threads, in nanoseconds, for telling the kernel's polling threads'
// share of a run from the rest of the process.
#pragma once
#include <cstdint>
#include <map>

namespace bench {

// Every thread of the process by its id, with the CPU time it has used; empty where the
// platform cannot tell.
std::map<uint64_t, uint64_t> ThreadCpuTimes();
// The calling thread's CPU time.
uint64_t CallingThreadCpuNs();

}  // namespace bench
