// The last minutes of every value tag, sampled from the channel's state, so that a page opened
// later draws its trends from the start of that window instead of from the moment it opened.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace bench {

class TrendHistory {
 public:
  explicit TrendHistory(int64_t keep_ms) : keep_ms_(keep_ms) {}

  // One sample of a state object (ChannelStateJson): each accepted tag's number while its link
  // is up, null otherwise; true/false tags are left out. Samples older than the window go.
  void Add(int64_t unix_ms, const nlohmann::json& state);
  // {"times": [Unix seconds, ...], "values": {"PV1:0": [number or null, ...], ...}}, oldest first.
  nlohmann::json Json() const;

 private:
  const int64_t keep_ms_;
  mutable std::mutex lock_;
  std::deque<int64_t> times_;
  std::map<std::string, std::deque<nlohmann::json>> values_;
};

}  // namespace bench
