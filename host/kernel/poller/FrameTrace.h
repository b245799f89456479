// The channel's trace in its log file: one line per frame sent (">>") and received ("<<") with
// the milliseconds since the channel started and the bytes in hexadecimal, and a line per
// failed reply. Failures of one device are written at most once per window; the next line
// written tells how many were left out. Without a file every call does nothing.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace poller {

class FrameTrace {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FrameTrace(std::chrono::milliseconds errorWindow = std::chrono::seconds(10));
  ~FrameTrace();
  FrameTrace(const FrameTrace&) = delete;
  FrameTrace& operator=(const FrameTrace&) = delete;

  // Opens (appends to) the file at `path`; false with the reason in `error`.
  bool Open(const std::string& path, Clock::time_point start, std::string* error);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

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

  const std::chrono::milliseconds window_;
  std::FILE* file_ = nullptr;
  Clock::time_point start_{};
  std::map<int32_t, Limit> limits_;
};

}  // namespace poller
