// What the host asks of a channel to write a tag, from its own threads: the write value, then
// the write queued ahead of the reads, which the polling thread carries out (ChannelPoll.cpp).
#include <cmath>

#include <nlohmann/json.hpp>

#include "Channel.h"

namespace poller {
namespace {

using nlohmann::json;

// The largest number of writes waiting at once; a host that queues faster than the line
// carries them is told so instead of growing the queue without end.
constexpr size_t kMaxQueuedWrites = 256;

}  // namespace

int32_t Channel::SetWriteValue(const std::string& address, const std::string& value, std::string* error) {
  const json number = json::parse(value, nullptr, false);
  if (number.is_discarded() || !number.is_number() || !std::isfinite(number.get<double>())) {
    *error = "write value \"" + value + "\" is not a decimal number";
    return kBadWriteValue;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  for (TagEntry& entry : tags_) {
    if (entry.address != address) continue;
    if (!entry.accepted || entry.link != LinkTag::None) {
      *error = "tag " + address + " of channel " + std::to_string(id_) + " cannot be written";
      return kNotWritable;
    }
    entry.tag->SetWriteValue(plat::OwnedVariant::Real(number.get<double>()));
    return 0;
  }
  *error = "channel " + std::to_string(id_) + " has no tag " + address;
  return kNoSuchTag;
}

int32_t Channel::QueueWrite(int32_t tagIndex, std::string* error) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (state_ != State::Running || stopping_) {
      *error = "channel " + std::to_string(id_) + " does not run";
      return kNotRunning;
    }
    if (tagIndex < 0 || tagIndex >= static_cast<int32_t>(tags_.size())) {
      *error = "channel " + std::to_string(id_) + " has no tag " + std::to_string(tagIndex);
      return kNoSuchTag;
    }
    const TagEntry& entry = tags_[static_cast<size_t>(tagIndex)];
    if (!entry.accepted || entry.link != LinkTag::None) {
      *error = "tag " + entry.address + " cannot be written";
      return kNotWritable;
    }
    if (entry.tag->WriteValue().Type() == plat::VtEmpty) {
      *error = "tag " + entry.address + " has no write value";
      return kBadWriteValue;
    }
    if (writes_.size() >= kMaxQueuedWrites) {
      *error =
          "channel " + std::to_string(id_) + " has " + std::to_string(kMaxQueuedWrites) + " writes waiting already";
      return kWritesWaiting;
    }
    writes_.push_back({tagIndex, entry.tag->WriteValue()});
    ++writeSeq_;
  }
  wake_.notify_all();
  return 0;
}

}  // namespace poller
