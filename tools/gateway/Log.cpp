#include "Log.h"

#include <cstdio>

#include "ProcessText.h"

namespace gateway {

void Log::Write(const char* level, const std::string& text) {
  std::string line = std::string(level) + ": " + text;
  // One line each: a text that carries its own line breaks (a peer's reason) stays on it.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::lock_guard<std::mutex> guard(mutex_);
  if (sink_ ? !sink_->Write(level, line) : !bench::WriteWhole(stderr, line + '\n')) failed_ = true;
}

}  // namespace gateway
