#include "Pacer.h"

namespace wire {

Pacer::Pacer(int baud, int bits_per_byte)
    : bit_ns_numerator_(static_cast<int64_t>(bits_per_byte) * 1000000000LL),
      baud_(baud),
      byte_time_(bit_ns_numerator_ / baud_) {}

void Pacer::Send(const uint8_t* data, size_t size, TimePoint sent) {
  for (size_t i = 0; i < size; ++i) {
    // A line that fell idle starts the next byte when it is sent, without the old fraction.
    if (line_free_ < sent) {
      line_free_ = sent;
      remainder_ = 0;
    }
    remainder_ += bit_ns_numerator_ % baud_;
    line_free_ += byte_time_ + Duration(remainder_ / baud_);
    remainder_ %= baud_;
    under_way_.push_back({data[i], line_free_});
  }
}

std::vector<uint8_t> Pacer::TakeArrived(TimePoint now) {
  std::vector<uint8_t> arrived;
  while (!under_way_.empty() && under_way_.front().arrives <= now) {
    arrived.push_back(under_way_.front().value);
    under_way_.pop_front();
  }
  return arrived;
}

}  // namespace wire
