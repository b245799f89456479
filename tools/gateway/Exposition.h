// Prometheus's text exposition format (version 0.0.4): each metric family a "# HELP" and a
// "# TYPE" line, then its samples, one a line, "name{label="value",...} number". Label values
// are escaped (backslash, double quote, line feed), help texts too (backslash, line feed);
// numbers are written exactly (integers in full, reals as the shortest text that reads back the
// same) and as +Inf, -Inf and NaN where they are not finite.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gateway {

// The content type a scrape is answered with.
inline constexpr const char* kExpositionType = "text/plain; version=0.0.4; charset=utf-8";

// Labels in the order they are written.
using Labels = std::vector<std::pair<std::string, std::string>>;

// A histogram's buckets: the upper edges in ascending order (without +Inf) and the count of
// observations in each (not cumulative); those above the last edge in `above`.
struct Buckets {
  std::vector<double> upper;
  std::vector<uint64_t> counts;
  uint64_t above = 0;
  double sum = 0;
};

class Exposition {
 public:
  enum class Type { kCounter, kGauge, kHistogram };

  // Begins a family: the samples that follow are of it. A counter's name ends in "_total".
  void Family(const std::string& name, Type type, const std::string& help);
  void Sample(const Labels& labels, double value);
  void Sample(const Labels& labels, uint64_t value);
  // A histogram's samples: NAME_bucket for each edge and +Inf (counts cumulative), NAME_sum and
  // NAME_count.
  void Histogram(const Labels& labels, const Buckets& buckets);

  const std::string& Text() const { return text_; }

 private:
  void Line(const std::string& name, const Labels& labels, const std::string& value);

  std::string family_;
  std::string text_;
};

std::string EscapeLabelValue(const std::string& value);
std::string EscapeHelp(const std::string& help);
// A sample's value or a bucket's edge as the format writes it.
std::string NumberText(double value);

}  // namespace gateway
