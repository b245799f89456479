/*
 * Reads CPU times in nanoseconds, from procfs for the process's threads and from the thread CPU
 * clock for the caller, both counted from the thread's start, so that a run's share is the
 * difference of two readings.
 */
#include "ThreadCpu.h"

#include <dirent.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// /proc/self/task/TID/schedstat starts with the time the thread ran on a CPU, in ns.
std::map<uint64_t, uint64_t> ThreadCpuTimes() {
  std::map<uint64_t, uint64_t> times;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return times;
  while (dirent* entry = readdir(tasks)) {
    // Thread ids are numeric; this skips "." and "..".
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/self/task/") + entry->d_name + "/schedstat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) continue;  // the thread ended meanwhile
    unsigned long long ns = 0;
    // A thread whose time cannot be parsed is left out, not entered as 0.
    if (std::fscanf(file, "%llu", &ns) == 1) times[std::strtoull(entry->d_name, nullptr, 10)] = ns;
    std::fclose(file);
  }
  closedir(tasks);
  return times;
}

uint64_t CallingThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace bench
