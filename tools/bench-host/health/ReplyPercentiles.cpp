/*
 * Reads percentiles from a histogram by adding up its buckets until the wanted rank is reached;
 * answers are therefore as fine as the buckets are.
 */
#include "ReplyPercentiles.h"

#include <algorithm>
#include <cmath>

namespace bench::health {

int Percentile(const ReplyTimes& times, double share) {
  const uint64_t total = times.Total();
  if (total == 0) return 0;
  // The rank of the reply that reaches the share, counted from 1.
  const auto rank = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(std::clamp(share, 0.0, 1.0) * total)));
  // For 150 replies and a share of 0.99 the rank is 149, and the first bucket whose running count
  // reaches 149 gives the answer.
  uint64_t seen = 0;
  for (size_t i = 0; i < times.counts.size(); ++i) {
    seen += times.counts[i];
    if (seen >= rank) return std::min(ReplyTimes::kUpperMs[i], times.maxMs);
  }
  return times.maxMs;  // in the bucket above the last edge
}

ReplyPercentiles Summarize(const ReplyTimes& times) {
  ReplyPercentiles p;
  p.count = times.Total();
  if (p.count == 0) return p;
  p.median_ms = Percentile(times, 0.5);
  p.p95_ms = Percentile(times, 0.95);
  p.p99_ms = Percentile(times, 0.99);
  p.max_ms = times.maxMs;
  return p;
}

ReplyTimes Merged(const ReplyTimes& a, const ReplyTimes& b) {
  ReplyTimes m = a;
  for (size_t i = 0; i < m.counts.size(); ++i) m.counts[i] += b.counts[i];
  m.above += b.above;
  m.maxMs = std::max(a.maxMs, b.maxMs);
  return m;
}

uint64_t RepliesAbove(const ReplyTimes& times, int ms) {
  uint64_t above = times.above;
  for (size_t i = 0; i < times.counts.size(); ++i) {
    // A bucket counts only when its lower edge is at or above ms; the one that ms falls inside is
    // left out whole.
    const int lower = i == 0 ? 0 : ReplyTimes::kUpperMs[i - 1];
    if (lower >= ms) above += times.counts[i];
  }
  return above;
}

}  // namespace bench::health
