// The timing of a serial line: a byte handed to the line arrives at the far end one byte time
// (bits per byte over the baud rate) after it was sent, and never sooner than one byte time
// after the byte before it. The pacer holds the bytes under way; the caller names the times,
// so that the schedule can be followed with any clock.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace wire {

class Pacer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::nanoseconds;

  // `bits_per_byte`: start, data, parity and stop bits (10 for 8N1).
  Pacer(int baud, int bits_per_byte);

  Duration ByteTime() const { return byte_time_; }
  // Hands `size` bytes to the line at `sent`.
  void Send(const uint8_t* data, size_t size, TimePoint sent);
  // Removes and answers, in order, the bytes that have arrived by `now`.
  std::vector<uint8_t> TakeArrived(TimePoint now);
  bool Idle() const { return under_way_.empty(); }
  // When the next byte under way arrives; the line's last arrival when none is under way.
  TimePoint NextArrival() const { return under_way_.empty() ? line_free_ : under_way_.front().arrives; }

 private:
  struct Byte {
    uint8_t value;
    TimePoint arrives;
  };
  // One byte time in ns, kept as a fraction so that long runs do not drift: bits * 1e9 / baud.
  int64_t bit_ns_numerator_;
  int64_t baud_;
  Duration byte_time_;
  int64_t remainder_ = 0;  // the fraction of a ns carried from the byte before
  TimePoint line_free_{};
  std::deque<Byte> under_way_;
};

}  // namespace wire
