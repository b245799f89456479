#include "Log.h"

#include <cstdio>

namespace gateway {

void Log::Write(const char* level, const std::string& text) {
  std::string line = std::string(level) + ": " + text;
  // One line each: a text that carries its own line breaks (a peer's reason) stays on it.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  std::lock_guard<std::mutex> guard(mutex_);
  if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size() || std::fflush(stderr) != 0) failed_ = true;
}

}  // namespace gateway
