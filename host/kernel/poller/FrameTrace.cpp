/*
 * Appends time-stamped lines to a log file and shifts it through numbered files as it fills. Text
 * goes through Line(), which rotates when needed and hands on to Write(); the run's line repeated
 * after a rotation goes to Write() directly. A null file_ means closed, and the public calls test
 * it first, so a failed rotation silences the trace until the next Open(). Only the error text is
 * guarded by the mutex; calls that write must not overlap.
 */
#include "FrameTrace.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "HexDump.h"
#include "platform/isotime.h"

namespace poller {

namespace {

// The wall-clock time now, ISO 8601 in UTC with milliseconds: "2026-12-22T07:30:12.345Z".
std::string WallClockNow() { return plat::IsoTime(std::chrono::system_clock::now()); }

}  // namespace

FrameTrace::FrameTrace(std::chrono::milliseconds errorWindow) : window_(errorWindow) {}

FrameTrace::~FrameTrace() { Close(); }

Result<void> FrameTrace::Open(const std::string& path, Clock::time_point start, int64_t maxBytes) {
  Close();
  file_ = std::fopen(path.c_str(), "a");
  if (!file_) return Unexpected("cannot open the log file " + path + ": " + std::strerror(errno));
  std::fseek(file_, 0, SEEK_END);
  size_ = std::ftell(file_);
  path_ = path;
  maxBytes_ = maxBytes;
  start_ = start;
  lastAt_ = start;
  return {};
}

void FrameTrace::Begin(Clock::time_point at, const std::string& what) {
  if (!file_) return;
  // Emptied first, so that a rotation caused by this very line does not put an earlier run's line
  // on top of the new file.
  begun_.clear();
  const std::string line = "-- run starts " + WallClockNow() + ": " + what;
  Line(at, line);
  begun_ = line;
}

void FrameTrace::Close() {
  if (file_ && !begun_.empty()) Line(lastAt_, "-- run ends " + WallClockNow());
  // Tested again because the closing line can rotate, and a failed rotation leaves file_ null.
  if (file_) std::fclose(file_);
  file_ = nullptr;
  begun_.clear();
  limits_.clear();
}

void FrameTrace::Frame(Clock::time_point at, const char* direction, const uint8_t* bytes, size_t size) {
  if (!file_) return;
  Line(at, size > 0 ? fmt::format("{} {}", direction, transport::HexDump(bytes, size)) : std::string(direction));
}

void FrameTrace::Failure(Clock::time_point at, int32_t device, const std::string& what) {
  if (!file_) return;
  Limit& limit = limits_[device];
  // The window runs from the last failure written, not the last one seen, so a steady stream still
  // shows: with 10 s, failures at 0, 4 and 11 s write the first and the third, which reports 1
  // left out.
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
  constexpr int64_t kStampBytes = 12;  // the milliseconds, a blank, and the line end
  // An empty file is not rotated, so a line longer than the limit is still written.
  if (size_ > 0 && size_ + kStampBytes + static_cast<int64_t>(text.size()) > maxBytes_) {
    if (Result<void> rotated = Rotate(); !rotated) {  // the next file cannot be opened: the trace ends here
      Failed(rotated.Error());
      return;
    }
    if (!begun_.empty()) Write(at, begun_ + " (continued)");
  }
  Write(at, text);
}

void FrameTrace::Write(Clock::time_point at, const std::string& text) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - start_).count();
  const std::string line = fmt::format("{:>10} {}\n", ms, text);
  // Cleared so that no stale reason is reported; if the calls set none, EIO stands in.
  errno = 0;
  const size_t written = std::fwrite(line.data(), 1, line.size(), file_);
  if (written != line.size() || std::fflush(file_) != 0)
    Failed("cannot write the log file " + path_ + ": " + std::strerror(errno != 0 ? errno : EIO));
  size_ += static_cast<int64_t>(written);
  lastAt_ = at;
}

std::string FrameTrace::WriteError() const {
  std::lock_guard<std::mutex> guard(errorMutex_);
  return writeError_;
}

void FrameTrace::Failed(const std::string& what) {
  std::lock_guard<std::mutex> guard(errorMutex_);
  if (writeError_.empty()) writeError_ = what;
}

// PATH.(n-1) -> PATH.n down to PATH -> PATH.1, then a new, empty PATH.
Result<void> FrameTrace::Rotate() {
  std::fclose(file_);
  file_ = nullptr;
  std::remove((path_ + "." + std::to_string(kRotatedFiles)).c_str());
  // Highest number first, or a rename would land on a file not yet moved: .2 to .3, then .1 to .2.
  for (int n = kRotatedFiles - 1; n >= 1; --n) {
    std::rename((path_ + "." + std::to_string(n)).c_str(), (path_ + "." + std::to_string(n + 1)).c_str());
  }
  std::rename(path_.c_str(), (path_ + ".1").c_str());
  file_ = std::fopen(path_.c_str(), "w");
  size_ = 0;
  if (!file_) return Unexpected("cannot open the log file " + path_ + ": " + std::strerror(errno));
  return {};
}

}  // namespace poller
