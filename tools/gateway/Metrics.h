// The gateway's figures in Prometheus's text format, for GET /metrics. Names and labels follow
// Prometheus's conventions: a "kalvera_" prefix, base units (seconds, bytes), "_total" on
// counters; a device is told by its line, slot and instrument address, a tag by its line and
// address. Counters are the running channel's: a line started anew counts from 0 again, which
// Prometheus takes as a counter reset. Tag values are shown scaled (raw * scale + offset, not
// rounded), under the tag's name and unit; a tag without a value yet has no value or age.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Gateway.h"
#include "Line.h"

namespace gateway {

// The process's own figures, as Prometheus's client libraries name them (process_...).
struct ProcessFigures {
  double cpu_seconds = 0;         // user and system time
  double resident_bytes = 0;      // resident memory
  double virtual_bytes = 0;       // virtual memory
  double start_time_seconds = 0;  // since the Unix epoch
  double open_fds = 0;            // open file descriptors (on Windows: handles)
};

// This process's CPU time, memory and open files or handles now, by the system's own means
// (impl/posix, impl/win); a figure the system does not tell stays 0.
ProcessFigures ReadProcessFigures();

// One line's settings and figures.
struct LineMetrics {
  const LineConfig* config;
  LineFigures figures;
};

// The exposition of `lines` and the process at `now` (from which the tags' ages are reckoned).
std::string MetricsText(const std::vector<LineMetrics>& lines, const std::string& version,
                        const ProcessFigures& process, std::chrono::steady_clock::time_point now);

// The same of the gateway's lines and this process now.
std::string GatewayMetrics(const Gateway& gateway, const std::string& version);

}  // namespace gateway
