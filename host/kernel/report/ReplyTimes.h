// How long a device's replies took, kept in a bounded form for a whole run: counts in buckets
// with fixed upper edges (each at most about an eighth above the one before from 10 ms on, so
// that any share of the replies can be told within that much) and the longest reply seen.
// Times in milliseconds; a time counts in the first bucket whose edge is at or above it.
// The JSON form lists only the buckets that hold replies:
//   {"maxMs": 412, "upToMs": [2, 3, 450], "counts": [40, 7, 1], "above": 0}
// where "above" counts the replies longer than the last edge.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kernel_report {

struct ReplyTimes {
  static constexpr std::array<int, 71> kUpperMs = {
      1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   16,   18,   20,   22,
      25,   28,   32,   36,   40,   45,   50,   56,   63,   71,   80,   90,   100,  110,  120,  140,  160,  180,
      200,  220,  250,  280,  320,  360,  400,  450,  500,  560,  630,  710,  800,  900,  1000, 1100, 1200, 1400,
      1600, 1800, 2000, 2200, 2500, 2800, 3200, 3600, 4000, 4500, 5000, 5600, 6300, 7100, 8000, 9000, 10000};

  std::array<uint64_t, kUpperMs.size()> counts{};  // counts[i]: replies up to kUpperMs[i], above the edge before
  uint64_t above = 0;                              // replies longer than the last edge
  int maxMs = 0;

  void Add(int ms) {
    ms = std::max(ms, 0);
    maxMs = std::max(maxMs, ms);
    const auto at = std::lower_bound(kUpperMs.begin(), kUpperMs.end(), ms);
    if (at == kUpperMs.end()) {
      ++above;
    } else {
      ++counts[static_cast<size_t>(at - kUpperMs.begin())];
    }
  }

  uint64_t Total() const {
    uint64_t total = above;
    for (uint64_t c : counts) total += c;
    return total;
  }
};

inline void to_json(nlohmann::json& j, const ReplyTimes& t) {
  std::vector<int> upTo;
  std::vector<uint64_t> counts;
  for (size_t i = 0; i < t.counts.size(); ++i) {
    if (t.counts[i] == 0) continue;
    upTo.push_back(ReplyTimes::kUpperMs[i]);
    counts.push_back(t.counts[i]);
  }
  j = {{"maxMs", t.maxMs}, {"upToMs", upTo}, {"counts", counts}, {"above", t.above}};
}

// A bucket edge that is not one of kUpperMs, or lists of different lengths, are not the kernel's.
inline void from_json(const nlohmann::json& j, ReplyTimes& t) {
  t = ReplyTimes();
  const auto upTo = j.at("upToMs").get<std::vector<int>>();
  const auto counts = j.at("counts").get<std::vector<uint64_t>>();
  if (upTo.size() != counts.size())
    throw nlohmann::json::other_error::create(501, "replyTimes: upToMs and counts differ in length", &j);
  for (size_t i = 0; i < upTo.size(); ++i) {
    const auto at = std::lower_bound(ReplyTimes::kUpperMs.begin(), ReplyTimes::kUpperMs.end(), upTo[i]);
    if (at == ReplyTimes::kUpperMs.end() || *at != upTo[i])
      throw nlohmann::json::other_error::create(501, "replyTimes: " + std::to_string(upTo[i]) + " ms is no bucket edge",
                                                &j);
    t.counts[static_cast<size_t>(at - ReplyTimes::kUpperMs.begin())] = counts[i];
  }
  j.at("above").get_to(t.above);
  j.at("maxMs").get_to(t.maxMs);
}

}  // namespace kernel_report
