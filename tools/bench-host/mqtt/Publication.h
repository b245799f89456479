// What the gateway publishes for a channel's state (see Topics.h): the tags whose value or
// link changed since the last look, and the devices' counters. Times are Unix milliseconds,
// shown as UTC ISO 8601 texts.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Snapshot.h"

namespace bench {

struct MqttMessage {
  std::string topic;
  std::string payload;
  bool retain = true;
  int qos = 0;
};

// "2026-12-22T07:45:01.123Z".
std::string IsoTime(int64_t unix_ms);

class Publication {
 public:
  Publication(std::string prefix, std::string transport)
      : prefix_(std::move(prefix)), transport_(std::move(transport)) {}

  // The value, link and JSON messages of every accepted tag whose value, kind or link changed
  // since the last call; of all of them after Forget(). A tag's time is when it was read.
  std::vector<MqttMessage> TagChanges(const Snapshot& snapshot, int64_t now_ms);
  // The link of each device and of the channel, as "true" / "false", where it changed since the
  // last call; all of them after Forget().
  std::vector<MqttMessage> LinkChanges(const Snapshot& snapshot);
  // Each device's counters and the channel's state.
  std::vector<MqttMessage> Counters(const Snapshot& snapshot, int64_t now_ms) const;
  // After a new connection everything is published again.
  void Forget() {
    last_.clear();
    links_.clear();
  }

 private:
  std::string prefix_;
  std::string transport_;
  std::map<std::string, nlohmann::json> last_;  // tag -> {"value", "kind", "link"} as last published
  std::map<std::string, bool> links_;           // link topic -> as last published
};

}  // namespace bench
