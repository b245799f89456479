// The channels a host defined in this process, by id (from 1, never reused), until their
// driver stops them.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Channel.h"

namespace poller {

class ChannelRegistry {
 public:
  ~ChannelRegistry();

  // A new channel from its JSON definition: its id (above 0).
  Result<int32_t> Define(const std::string& json);
  // The channel with this id; null when none was defined or it was removed.
  std::shared_ptr<Channel> Find(int32_t id);
  // Forgets a channel that has stopped; whoever still holds it keeps it until they let go.
  void Remove(int32_t id);
  // Whether `id` names a channel defined in this process, removed since or not.
  bool WasDefined(int32_t id);

 private:
  // Bounds what a host that defines channels in a loop without starting them can hold.
  static constexpr size_t kMaxChannels = 4096;

  std::mutex mutex_;
  int32_t lastId_ = 0;
  std::map<int32_t, std::shared_ptr<Channel>> channels_;
};

// The registry of this module.
ChannelRegistry& Channels();

}  // namespace poller
