#include "FrameTrace.h"

#include <cerrno>
#include <cstring>

namespace poller {

FrameTrace::FrameTrace(std::chrono::milliseconds errorWindow) : window_(errorWindow) {}

FrameTrace::~FrameTrace() { Close(); }

bool FrameTrace::Open(const std::string& path, Clock::time_point start, std::string* error) {
  Close();
  file_ = std::fopen(path.c_str(), "a");
  if (!file_) {
    *error = "cannot open the log file " + path + ": " + std::strerror(errno);
    return false;
  }
  start_ = start;
  return true;
}

void FrameTrace::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  limits_.clear();
}

void FrameTrace::Frame(Clock::time_point at, const char* direction, const uint8_t* bytes, size_t size) {
  if (!file_) return;
  std::string text = direction;
  char hex[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
    text += hex;
  }
  Line(at, text);
}

void FrameTrace::Failure(Clock::time_point at, int32_t device, const std::string& what) {
  if (!file_) return;
  Limit& limit = limits_[device];
  if (limit.written && at - limit.last < window_) {
    ++limit.suppressed;
    return;
  }
  std::string text = "!! device " + std::to_string(device) + ": " + what;
  if (limit.suppressed > 0) text += " (" + std::to_string(limit.suppressed) + " more failures not written)";
  limit.written = true;
  limit.last = at;
  limit.suppressed = 0;
  Line(at, text);
}

void FrameTrace::Note(Clock::time_point at, const std::string& what) {
  if (file_) Line(at, "-- " + what);
}

void FrameTrace::Line(Clock::time_point at, const std::string& text) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - start_).count();
  std::fprintf(file_, "%10lld %s\n", static_cast<long long>(ms), text.c_str());
  std::fflush(file_);
}

}  // namespace poller
