// The report's charts as inline SVG, drawn here so that the page needs nothing from outside:
// a device's reply times as a histogram over the kernel's buckets, and the round time over the
// run. Each bar and point carries its figures as a tooltip (an SVG title).
#pragma once
#include <string>
#include <vector>

#include "HealthRun.h"
#include "ReplyPercentiles.h"

namespace bench::health {

// Bars from the fastest to the slowest reply (and out to both marked time-outs), their heights
// on a log scale so that the few slow replies show beside the many fast ones.
std::string ReplyHistogramSvg(const ReplyTimes& times, int slot, int configured_ms, int recommended_ms);

// The mean round time of each stretch of the run, with the round's bound on the wire.
std::string RoundTimeSvg(const std::vector<RoundPoint>& points, double seconds, double bound_ms);

}  // namespace bench::health
