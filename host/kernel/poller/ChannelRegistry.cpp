/*
 * Keeps the channels in a map behind one mutex and hands them out as shared pointers. A definition
 * is parsed before the lock is taken, so a slow or failing parse holds up no lookup. Destroying
 * the registry stops the channels still in the map.
 */
#include "ChannelRegistry.h"

namespace poller {

ChannelRegistry::~ChannelRegistry() {
  for (auto& [id, channel] : channels_) channel->Stop();
}

Result<int32_t> ChannelRegistry::Define(const std::string& json) {
  Result<ChannelConfig> config = ParseChannelConfig(json);
  if (!config) return config.Failure();
  std::lock_guard<std::mutex> guard(mutex_);
  if (channels_.size() >= kMaxChannels)
    return Unexpected("no more than " + std::to_string(kMaxChannels) + " channels can be defined in one process");
  // Taken after the parse and the limit check, so a refused definition uses up no id and
  // WasDefined needs only the range 1 to lastId_.
  const int32_t id = ++lastId_;
  channels_.emplace(id, std::make_shared<Channel>(id, std::move(*config)));
  return id;
}

std::shared_ptr<Channel> ChannelRegistry::Find(int32_t id) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : it->second;
}

void ChannelRegistry::Remove(int32_t id) {
  std::shared_ptr<Channel> removed;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = channels_.find(id);
    if (it == channels_.end()) return;
    removed = std::move(it->second);
    channels_.erase(it);
  }
  // A channel still running here would be stopped by its destructor outside the lock.
}

bool ChannelRegistry::WasDefined(int32_t id) {
  std::lock_guard<std::mutex> guard(mutex_);
  return id > 0 && id <= lastId_;
}

ChannelRegistry& Channels() {
  static ChannelRegistry registry;
  return registry;
}

}  // namespace poller
