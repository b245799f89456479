// The channel's trace in its log file: one line per frame sent (">>") and received ("<<") with
// the milliseconds since the channel started and the bytes in hexadecimal, and a line per
// failed reply. Failures of one device are written at most once per window; the next line
// written tells how many were left out. Without a file every call does nothing.
//
// A run begins with a line that gives its wall-clock start (ISO 8601, UTC) and what runs, and
// ends with a closing line. The file is bounded: when it would grow past its largest size it
// becomes PATH.1 (PATH.1 becomes PATH.2, and so on, the oldest of kRotatedFiles is dropped) and
// a new PATH begins with the run's line again.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Result.h"

namespace poller {

using kalvera::Result;
using kalvera::Unexpected;

class FrameTrace {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int64_t kDefaultMaxBytes = 10 * 1024 * 1024;
  static constexpr int kRotatedFiles = 3;

  explicit FrameTrace(std::chrono::milliseconds errorWindow = std::chrono::seconds(10));
  ~FrameTrace();
  FrameTrace(const FrameTrace&) = delete;
  FrameTrace& operator=(const FrameTrace&) = delete;

  // Opens (appends to) the file at `path`, at most `maxBytes` long.
  Result<void> Open(const std::string& path, Clock::time_point start, int64_t maxBytes);
  // The run's first line: "-- run starts <wall-clock time>: `what`"; repeated at the top of each
  // file that follows a rotation.
  void Begin(Clock::time_point at, const std::string& what);
  // Writes the closing line of a begun run and closes the file.
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  // The first failure to write the file (or to open the next one after a rotation) with the
  // system's reason; empty while every line was written. Safe to call from any thread.
  std::string WriteError() const;

  void Sent(Clock::time_point at, const uint8_t* bytes, size_t size) { Frame(at, ">>", bytes, size); }
  void Received(Clock::time_point at, const uint8_t* bytes, size_t size) { Frame(at, "<<", bytes, size); }
  // A failed reply of `device` ("timeout", "checksum", "short reply 6 bytes").
  void Failure(Clock::time_point at, int32_t device, const std::string& what);
  // A line of its own, never held back (the channel's start, a transport failure).
  void Note(Clock::time_point at, const std::string& what);

 private:
  struct Limit {
    Clock::time_point last{};
    bool written = false;
    int64_t suppressed = 0;
  };
  void Frame(Clock::time_point at, const char* direction, const uint8_t* bytes, size_t size);
  void Line(Clock::time_point at, const std::string& text);
  void Write(Clock::time_point at, const std::string& text);
  Result<void> Rotate();
  void Failed(const std::string& what);

  const std::chrono::milliseconds window_;
  std::FILE* file_ = nullptr;
  std::string path_;
  int64_t maxBytes_ = kDefaultMaxBytes;
  int64_t size_ = 0;   // bytes in the current file
  std::string begun_;  // the run's first line, once written
  Clock::time_point lastAt_{};
  Clock::time_point start_{};
  std::map<int32_t, Limit> limits_;
  mutable std::mutex errorMutex_;
  std::string writeError_;
};

}  // namespace poller
