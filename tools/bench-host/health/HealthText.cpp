/*
 * Assembles the report and renders it as plain text. MakeReport copies the run and its settings,
 * then derives the recommendation and the findings from them, so that the text and the HTML page
 * show the same results. HealthText then appends its sections in order, pairing run.devices with
 * recommended.devices by index.
 */
#include <fmt/format.h>

#include "HealthReport.h"

namespace bench::health {

namespace {

// The widths repeat those of the header's columns from replies to max, so a change to one needs
// the same change in the other. Dashes stand for percentiles that do not exist without replies.
std::string PercentileCells(const ReplyPercentiles& p) {
  if (p.count == 0) return fmt::format("{:>7} {:>6} {:>6} {:>6} {:>6}", 0, "-", "-", "-", "-");
  return fmt::format("{:>7} {:>6} {:>6} {:>6} {:>6}", p.count, p.median_ms, p.p95_ms, p.p99_ms, p.max_ms);
}

}  // namespace

HealthReport MakeReport(const std::string& transport, bool simulated, WallTime started, const Settings& settings,
                        const HealthRun& run) {
  HealthReport r;
  r.transport = transport;
  r.simulated = simulated;
  r.started = started;
  r.settings = settings;
  r.run = run;
  r.recommended = Recommend(run, settings, SpeedOf(transport));
  // Late replies are judged against the configured time-out, not the one just recommended.
  r.findings = FindingsOf(run, settings.timeout_ms);
  return r;
}

std::string HealthText(const HealthReport& r) {
  const Recommendation& rec = r.recommended;
  const Settings& s = r.settings;
  std::string out =
      fmt::format("Line health of {}{}: {:.1f} s, {} rounds, started {}\n", r.transport,
                  r.simulated ? " (simulated instruments)" : "", r.run.seconds, r.run.rounds, IsoTime(r.started));
  out += fmt::format("Settings: timeout {} ms, readRetry {}, lostAfter {}, interval {} ms; line {}\n\n", s.timeout_ms,
                     s.read_retry, s.lost_after, s.interval_ms, rec.speed.Text());
  out += "Reply times, ms (from each request to its reply):\n";
  out += fmt::format("{:<8} {:>7} {:>7} {:>6} {:>6} {:>6} {:>6}  {:>8} {:>5} {:>8} {:>8} {:>5} {:>6} {:>9}\n", "device",
                     "address", "replies", "median", "p95", "p99", "max", "requests", "late", "timeouts", "checksum",
                     "short", "stray", "timeout");
  for (size_t i = 0; i < r.run.devices.size(); ++i) {
    const DeviceState& d = r.run.devices[i].state;
    // The last column is 6 wide plus " ms", which makes the 9 of its heading.
    out += fmt::format("{:<8} {:>7} {}  {:>8} {:>5} {:>8} {:>8} {:>5} {:>6} {:>6} ms\n", d.slot, d.address,
                       PercentileCells(rec.devices[i].replies), d.requests, d.late, d.timeouts, d.checksumErrors,
                       d.shortReplies, d.stray_bytes, d.timeout_ms);
  }
  out += fmt::format("{:<8} {:>7} {}\n\n", "line", "", PercentileCells(rec.line_replies));
  out += "Recommended settings:\n";
  out += fmt::format("  timeout {} ms: {}\n", rec.timeout_ms, rec.timeout_why);
  out += fmt::format("  readRetry {}: {}\n", rec.read_retry, rec.read_retry_why);
  out += fmt::format("  lostAfter {}: {}\n", rec.lost_after, rec.lost_after_why);
  out += fmt::format("  a round would take {:.1f} ms: {}\n", rec.round_ms, rec.round_why);
  out += fmt::format("Line use: {}\n\n", rec.wire_why);
  if (r.findings.empty()) {
    out += "Findings: none; every device answered in time, with sound frames and nothing between them.\n";
  } else {
    out += "Findings:\n";
    // The punctuation is added here, so the texts of a finding must not end in a full stop
    // themselves.
    for (const Finding& f : r.findings) out += fmt::format("- {}: {}.\n  Likely: {}.\n", f.what, f.figures, f.causes);
  }
  return out;
}

}  // namespace bench::health
