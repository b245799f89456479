/*
 * Draws two charts as SVG text, each opened by Open, filled with shapes and closed after Axes. The
 * histogram first settles which buckets to show, since bars, ticks and time-out marks all take
 * their x from the first bucket shown and the common bar width. The round chart settles its scales
 * first in the same way, and its X and Y lambdas map seconds and milliseconds to pixels for
 * everything drawn after.
 */
#include "SvgCharts.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace bench::health {

namespace {

// The drawing's size and the plot's margins, in SVG pixels.
constexpr int kWidth = 640;
constexpr int kHeight = 200;
constexpr int kLeft = 56;
constexpr int kRight = 12;
constexpr int kTop = 12;
constexpr int kBottom = 40;
constexpr int kPlotWidth = kWidth - kLeft - kRight;
constexpr int kPlotHeight = kHeight - kTop - kBottom;

constexpr size_t kBuckets = ReplyTimes::kUpperMs.size() + 1;  // the last: above the last edge

// The first edge not below ms wins, so a time equal to an edge belongs to the bucket that ends
// there. A time above the last edge gives kBuckets - 1.
size_t BucketOf(int ms) {
  return static_cast<size_t>(std::lower_bound(ReplyTimes::kUpperMs.begin(), ReplyTimes::kUpperMs.end(), ms) -
                             ReplyTimes::kUpperMs.begin());
}

// The index just past the edges stands for the replies above the last one.
uint64_t CountIn(const ReplyTimes& t, size_t bucket) { return bucket < t.counts.size() ? t.counts[bucket] : t.above; }

std::string BucketText(size_t bucket) {
  if (bucket >= ReplyTimes::kUpperMs.size()) return fmt::format("over {} ms", ReplyTimes::kUpperMs.back());
  const int lower = bucket == 0 ? 0 : ReplyTimes::kUpperMs[bucket - 1];
  return fmt::format("{} to {} ms", lower, ReplyTimes::kUpperMs[bucket]);
}

// The three texts go into the markup as they are, so callers pass fixed words and numbers only;
// extra brings its own leading space.
std::string Open(const std::string& cls, const std::string& extra, const std::string& label) {
  return fmt::format(
      "<svg class=\"{}\"{} xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {} {}\" width=\"{}\" height=\"{}\" "
      "role=\"img\" aria-label=\"{}\">\n",
      cls, extra, kWidth, kHeight, kWidth, kHeight, label);
}

std::string Axes(const std::string& x_label, const std::string& y_label) {
  return fmt::format(
      "<line class=\"axis\" x1=\"{0}\" y1=\"{1}\" x2=\"{2}\" y2=\"{1}\"/>\n"
      "<line class=\"axis\" x1=\"{0}\" y1=\"{3}\" x2=\"{0}\" y2=\"{1}\"/>\n"
      "<text class=\"label\" x=\"{4}\" y=\"{5}\" text-anchor=\"middle\">{6}</text>\n"
      "<text class=\"label\" x=\"14\" y=\"{7}\" text-anchor=\"middle\" transform=\"rotate(-90 14 {7})\">{8}</text>\n",
      kLeft, kTop + kPlotHeight, kLeft + kPlotWidth, kTop, kLeft + kPlotWidth / 2, kHeight - 4, x_label,
      kTop + kPlotHeight / 2, y_label);
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about `parts` pieces.
double NiceStep(double span, int parts) {
  // A span of 110 in 4 parts gives 27.5, with 10 as its power of ten; 10 and 20 are too small, so
  // the step is 50. A span of zero has no logarithm and gets 1.
  if (span <= 0) return 1;
  const double raw = span / parts;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (raw <= m * power) return m * power;
  }
  return 10 * power;
}

}  // namespace

std::string ReplyHistogramSvg(const ReplyTimes& times, int slot, int configured_ms, int recommended_ms) {
  std::string svg =
      Open("histogram", fmt::format(" data-slot=\"{}\"", slot), fmt::format("reply times of device {}", slot));
  uint64_t most = 0;
  // first starts beyond the last bucket, which serves as the sign that nothing was found.
  size_t first = kBuckets, last = 0;
  for (size_t b = 0; b < kBuckets; ++b) {
    const uint64_t c = CountIn(times, b);
    if (c == 0) continue;
    most = std::max(most, c);
    first = std::min(first, b);
    last = std::max(last, b);
  }
  // The range must take in both marks: the bucket offsets below are unsigned and would wrap for a
  // mark left of the first bucket.
  for (int marked : {configured_ms, recommended_ms}) {
    if (marked <= 0) continue;
    first = std::min(first, BucketOf(marked));
    last = std::max(last, BucketOf(marked));
  }
  if (first == kBuckets) {
    first = 0;
    last = 0;
  }
  // One spare bucket on either side where there is one, so that the outermost bars do not touch
  // the plot's edges.
  first = first > 0 ? first - 1 : 0;
  last = std::min(last + 1, kBuckets - 1);
  const size_t shown = last - first + 1;
  const double bar = static_cast<double>(kPlotWidth) / static_cast<double>(shown);
  // This is 0 when there are no replies, but then no bar is drawn and nothing is divided by it.
  const double top = std::log10(1.0 + static_cast<double>(most));
  for (size_t b = first; b <= last; ++b) {
    const uint64_t c = CountIn(times, b);
    const double x = kLeft + bar * static_cast<double>(b - first);
    if (c > 0) {
      // With 999 replies in the fullest bucket top is 3, so a bucket of 9 reaches a third of the
      // 148 pixels, about 49. The minimum of one pixel keeps a bar visible.
      const double h = std::max(1.0, kPlotHeight * std::log10(1.0 + static_cast<double>(c)) / top);
      svg += fmt::format(
          "<rect class=\"bar\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\"><title>{}: {} "
          "{}</title></rect>\n",
          x + 0.5, kTop + kPlotHeight - h, std::max(1.0, bar - 1), h, BucketText(b), c, c == 1 ? "reply" : "replies");
    }
    // An edge label under about every eighth bar, enough to read the scale.
    const size_t every = std::max<size_t>(1, shown / 8);
    // With 24 buckets shown every third gets a label, below 16 each one does. The bucket above the
    // last edge has no upper edge to print.
    if ((b - first) % every == 0 && b < ReplyTimes::kUpperMs.size()) {
      svg += fmt::format("<text class=\"tick\" x=\"{:.1f}\" y=\"{}\" text-anchor=\"middle\">{}</text>\n", x + bar,
                         kTop + kPlotHeight + 14, ReplyTimes::kUpperMs[b]);
    }
  }
  if (most > 0) {
    svg += fmt::format("<text class=\"tick\" x=\"{}\" y=\"{}\" text-anchor=\"end\">{}</text>\n", kLeft - 4, kTop + 8,
                       most);
    svg += fmt::format("<text class=\"tick\" x=\"{}\" y=\"{}\" text-anchor=\"end\">0</text>\n", kLeft - 4,
                       kTop + kPlotHeight);
  }
  const struct {
    int ms;
    const char* cls;
    const char* name;
  } marks[] = {{configured_ms, "configured", "time-out now"}, {recommended_ms, "recommended", "recommended"}};
  for (const auto& m : marks) {
    if (m.ms <= 0) continue;
    // Within its bucket, where the time lies between the bucket's edges.
    const size_t b = BucketOf(m.ms);
    const double lower = b == 0 ? 0 : ReplyTimes::kUpperMs[b - 1];
    // The open last bucket is drawn as if it ended at twice its lower edge, which gives the
    // division below a width to work with.
    const double upper = b < ReplyTimes::kUpperMs.size() ? ReplyTimes::kUpperMs[b] : lower * 2;
    const double x = kLeft + bar * (static_cast<double>(b - first) + (m.ms - lower) / (upper - lower));
    // The label on the side of the line that has room for it.
    const bool leftward = x > kLeft + kPlotWidth * 0.6;
    // The two labels sit at different heights, so they stay readable when both times are close
    // together.
    svg += fmt::format(
        "<line class=\"mark {0}\" x1=\"{1:.1f}\" y1=\"{2}\" x2=\"{1:.1f}\" y2=\"{3}\"><title>{4}: {5} "
        "ms</title></line>\n<text class=\"mark-label {0}\" x=\"{6:.1f}\" y=\"{7}\" text-anchor=\"{8}\">{4} {5} "
        "ms</text>\n",
        m.cls, x, kTop, kTop + kPlotHeight, m.name, m.ms, leftward ? x - 3 : x + 3,
        m.cls == std::string("configured") ? kTop + 10 : kTop + 24, leftward ? "end" : "start");
  }
  svg += Axes("reply time, ms (bucket upper edges)", "replies (log)");
  return svg + "</svg>\n";
}

std::string RoundTimeSvg(const std::vector<RoundPoint>& points, double seconds, double bound_ms) {
  std::string svg = Open("rounds", " id=\"round-time\"", "round time over the run");
  // Starting from the bound keeps its line inside the plot even when every round was faster.
  double most = bound_ms;
  for (const RoundPoint& p : points) most = std::max(most, p.round_ms);
  const double y_step = NiceStep(most * 1.1, 4);
  // A longest round of 100 ms asks for 110 with headroom; the step is 50, so the axis ends at 150.
  // At least one step keeps Y from dividing by zero.
  const double y_top = std::max(y_step, std::ceil(most * 1.1 / y_step) * y_step);
  // A run shorter than a second still gets a one-second axis, so X never divides by zero.
  const double x_end = std::max(seconds, 1.0);
  const double x_step = NiceStep(x_end, 6);
  const auto X = [&](double s) { return kLeft + kPlotWidth * s / x_end; };
  // SVG's y grows downward: 0 ms lies at 160, the plot's bottom, and y_top at 12.
  const auto Y = [&](double ms) { return kTop + kPlotHeight * (1 - ms / y_top); };
  // Half a step of slack keeps the last grid line when the repeated additions overshoot y_top by a
  // rounding error.
  for (double v = 0; v <= y_top + y_step / 2; v += y_step) {
    svg += fmt::format(
        "<line class=\"grid\" x1=\"{}\" y1=\"{:.1f}\" x2=\"{}\" y2=\"{:.1f}\"/>\n<text class=\"tick\" x=\"{}\" "
        "y=\"{:.1f}\" text-anchor=\"end\">{:g}</text>\n",
        kLeft, Y(v), kLeft + kPlotWidth, Y(v), kLeft - 4, Y(v) + 4, v);
  }
  for (double s = 0; s <= x_end + x_step / 2; s += x_step) {
    svg += fmt::format("<text class=\"tick\" x=\"{:.1f}\" y=\"{}\" text-anchor=\"middle\">{:g}</text>\n", X(s),
                       kTop + kPlotHeight + 14, s);
  }
  if (bound_ms > 0) {
    svg += fmt::format(
        "<line class=\"mark bound\" x1=\"{}\" y1=\"{:.1f}\" x2=\"{}\" y2=\"{:.1f}\"><title>bound: {:.1f} "
        "ms</title></line>\n<text class=\"mark-label bound\" x=\"{}\" y=\"{:.1f}\">bound {:.1f} ms</text>\n",
        kLeft, Y(bound_ms), kLeft + kPlotWidth, Y(bound_ms), bound_ms, kLeft + 4, Y(bound_ms) - 4, bound_ms);
  }
  // The polyline joins the points in the order given, so they should come in order of time. It is
  // added after the circles and painted over them.
  std::string line;
  for (const RoundPoint& p : points) {
    line += fmt::format("{:.1f},{:.1f} ", X(p.at_s), Y(p.round_ms));
    svg += fmt::format(
        "<circle class=\"point\" cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"2.5\"><title>{:.1f} s: {} rounds of {:.1f} ms "
        "</title></circle>\n",
        X(p.at_s), Y(p.round_ms), p.at_s, p.rounds, p.round_ms);
  }
  if (!line.empty()) svg += "<polyline class=\"round-line\" points=\"" + line + "\"/>\n";
  svg += Axes("time into the run, s", "round, ms");
  return svg + "</svg>\n";
}

}  // namespace bench::health
