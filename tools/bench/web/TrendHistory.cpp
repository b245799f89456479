/*
 * Keeps one time axis and a deque of values per tag, aligned by index, which Add extends, pads and
 * trims together and Json copies out under the same lock. An address must occur once per state,
 * since each occurrence appends a value.
 */
#include "TrendHistory.h"

namespace bench {

void TrendHistory::Add(int64_t unix_ms, const nlohmann::json& state) {
  std::lock_guard<std::mutex> guard(lock_);
  times_.push_back(unix_ms);
  for (const auto& t : state.at("tags")) {
    if (!t.value("accepted", false) || t.value("kind", "") == "bool") continue;
    auto [at, added] = values_.try_emplace(t.at("address").get<std::string>());
    // Nulls for the earlier samples: a tag first seen at the third sample gets two before its own
    // value.
    if (added) at->second.assign(times_.size() - 1, nullptr);  // a tag seen for the first time
    const nlohmann::json& v = t.at("value");
    at->second.push_back(t.value("link", false) && v.is_number() ? v : nlohmann::json());
  }
  for (auto& [tag, values] : values_) {
    if (values.size() < times_.size()) values.push_back(nullptr);  // a tag gone from the state
  }
  // A sample exactly keep_ms_ old stays.
  while (!times_.empty() && times_.front() < unix_ms - keep_ms_) {
    times_.pop_front();
    for (auto& [tag, values] : values_) values.pop_front();
  }
}

nlohmann::json TrendHistory::Json() const {
  std::lock_guard<std::mutex> guard(lock_);
  nlohmann::json times = nlohmann::json::array();
  for (int64_t ms : times_) times.push_back(static_cast<double>(ms) / 1000.0);
  nlohmann::json values = nlohmann::json::object();
  for (const auto& [tag, list] : values_) values[tag] = nlohmann::json(list);
  return {{"times", std::move(times)}, {"values", std::move(values)}};
}

}  // namespace bench
