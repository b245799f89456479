// A line-health run made into its report: the settings it ran with, what it saw, the findings
// and the recommended settings; shown as plain text on standard output and as one HTML file.
#pragma once
#include <string>
#include <vector>

#include "Findings.h"
#include "HealthRun.h"
#include "Recommendation.h"
#include "Settings.h"
#include "WallClock.h"

namespace bench::health {

struct HealthReport {
  std::string transport;
  bool simulated = false;  // the bench host's own simulated instruments
  WallTime started{};
  Settings settings;
  HealthRun run;
  Recommendation recommended;
  std::vector<Finding> findings;
  std::string trace_file;               // where the trace went; empty when there was none
  bool trace_kept = false;              // the file stays after the run (--trace-dir)
  std::vector<std::string> trace_tail;  // its last lines, oldest first
};

HealthReport MakeReport(const std::string& transport, bool simulated, WallTime started, const Settings& settings,
                        const HealthRun& run);

// The report for a terminal or a pipe: the figures per device and for the line, the
// recommended settings with their reasons, the findings.
std::string HealthText(const HealthReport& report);

// The report as one self-contained HTML page (inline style and SVG, nothing fetched): the
// settings, the figures, a histogram of reply times per device, the round time over the run,
// the findings and the trace's last lines. Every text from outside is escaped.
std::string HealthPage(const HealthReport& report);

}  // namespace bench::health
