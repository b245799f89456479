/*
 * Describes the running process by counting the entries of /proc/self/fd and reading two values
 * out of /proc/self/status.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include "ProcessFigures.h"

ProcessFigures MeasureProcess() {
  ProcessFigures figures;
  std::error_code error;
  figures.handles = 0;
  // The count includes the descriptor that the iteration itself holds open on the directory.
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++figures.handles;
  }
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Threads:") status >> figures.threads;
    else if (key == "VmRSS:") status >> figures.residentKb;
    else status.ignore(1 << 16, '\n');
  }
  return figures;
}
