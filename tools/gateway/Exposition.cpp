/*
 * Builds the exposition as one growing string. Family writes a family's header and remembers its
 * name, which Sample and Histogram then use, so it has to come first. Their lines go through Line,
 * which escapes the label values.
 */
#include "Exposition.h"

#include <cmath>

#include <fmt/format.h>

namespace gateway {

namespace {

const char* TypeName(Exposition::Type type) {
  switch (type) {
    case Exposition::Type::kCounter:
      return "counter";
    case Exposition::Type::kGauge:
      return "gauge";
    case Exposition::Type::kHistogram:
      return "histogram";
  }
  return "untyped";
}

}  // namespace

std::string EscapeLabelValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    // One pass over the input, so the backslashes added here are not escaped again.
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string EscapeHelp(const std::string& help) {
  std::string out;
  for (char c : help) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string NumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return fmt::format("{}", value);
}

void Exposition::Family(const std::string& name, Type type, const std::string& help) {
  family_ = name;
  text_ += "# HELP " + name + " " + EscapeHelp(help) + "\n# TYPE " + name + " " + TypeName(type) + "\n";
}

void Exposition::Line(const std::string& name, const Labels& labels, const std::string& value) {
  text_ += name;
  if (!labels.empty()) {
    text_ += '{';
    for (size_t i = 0; i < labels.size(); ++i) {
      text_ += (i == 0 ? "" : ",") + labels[i].first + "=\"" + EscapeLabelValue(labels[i].second) + "\"";
    }
    text_ += '}';
  }
  text_ += ' ' + value + '\n';
}

void Exposition::Sample(const Labels& labels, double value) { Line(family_, labels, NumberText(value)); }

// A separate overload, because a double would round counts above 2^53.
void Exposition::Sample(const Labels& labels, uint64_t value) { Line(family_, labels, std::to_string(value)); }

// Turns separate counts into running totals: counts 2 and 3 with 1 above give buckets 2, 5 and,
// for +Inf, 6.
void Exposition::Histogram(const Labels& labels, const Buckets& buckets) {
  uint64_t cumulative = 0;
  Labels with_edge = labels;
  with_edge.emplace_back("le", "");
  for (size_t i = 0; i < buckets.upper.size(); ++i) {
    // An edge without a count adds nothing, so its line repeats the total so far.
    cumulative += i < buckets.counts.size() ? buckets.counts[i] : 0;
    with_edge.back().second = NumberText(buckets.upper[i]);
    Line(family_ + "_bucket", with_edge, std::to_string(cumulative));
  }
  cumulative += buckets.above;
  with_edge.back().second = "+Inf";
  Line(family_ + "_bucket", with_edge, std::to_string(cumulative));
  Line(family_ + "_sum", labels, NumberText(buckets.sum));
  // The total again, so that _count equals the +Inf bucket.
  Line(family_ + "_count", labels, std::to_string(cumulative));
}

}  // namespace gateway
