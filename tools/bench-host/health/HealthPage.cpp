/*
 * Renders a HealthReport as one HTML string, appended in reading order from the summary and
 * findings down to the charts and the trace. The helpers each return a finished fragment, and the
 * table builders go through Cell, which does the escaping. Measuring and judging are already done
 * by then: the numbers come from r.run and r.recommended. The device lists of those two are read
 * with the same index, so they must have the same length and order.
 */
#include <fmt/format.h>

#include "HealthReport.h"
#include "HtmlText.h"
#include "SvgCharts.h"

namespace bench::health {

namespace {

// Joined to the page by concatenation and not passed through fmt::format, so its braces need no
// doubling. The finding rules depend on the names from KindName: late and stray have colours of
// their own, and the other kinds fall back to the red of li.finding. The svg rules reach the
// charts because these are inline in the page.
const char* const kStyle = R"(
body { font: 14px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; color: #1c2430; margin: 24px auto;
       max-width: 980px; padding: 0 16px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 28px 0 8px; border-bottom: 1px solid #d5dbe3; padding-bottom: 4px; }
h3 { font-size: 14px; margin: 16px 0 4px; }
.meta { color: #5a6675; }
table { border-collapse: collapse; margin: 4px 0; }
div.wide { overflow-x: auto; }
table#figures { font-size: 12.5px; }
th, td { border: 1px solid #d5dbe3; padding: 3px 8px; text-align: right; }
th { background: #f1f4f8; }
td.text, th.text { text-align: left; }
ul.findings { list-style: none; padding: 0; }
li.finding { border-left: 4px solid #c9432f; background: #fbf1ef; margin: 8px 0; padding: 6px 10px; }
li.finding.late { border-color: #d08a13; background: #fdf6e8; }
li.finding.stray { border-color: #7a4fc4; background: #f4f0fb; }
li.finding .what { font-weight: 600; }
li.finding .causes { color: #5a6675; }
p.none { border-left: 4px solid #2f8f4e; background: #eef8f1; padding: 6px 10px; }
svg { display: block; margin: 4px 0 12px; max-width: 100%; height: auto; font-size: 11px; }
svg .axis { stroke: #5a6675; }
svg .grid { stroke: #e3e8ee; }
svg .bar { fill: #3c78c2; }
svg .tick, svg .label { fill: #5a6675; }
svg .mark { stroke-width: 1.5; stroke-dasharray: 5 3; }
svg .mark.configured { stroke: #c9432f; } svg .mark-label.configured { fill: #c9432f; }
svg .mark.recommended { stroke: #2f8f4e; } svg .mark-label.recommended { fill: #2f8f4e; }
svg .mark.bound { stroke: #7a4fc4; } svg .mark-label.bound { fill: #7a4fc4; }
svg .round-line { fill: none; stroke: #3c78c2; stroke-width: 1.5; }
svg .point { fill: #3c78c2; }
pre#trace { background: #f6f8fa; border: 1px solid #d5dbe3; padding: 8px; overflow-x: auto; font-size: 12px; }
)";

// Escapes its text, so callers pass it raw; text escaped beforehand would show its entities, with
// & ending up as &amp;amp;. Cells are right-aligned for numbers unless is_text is set.
std::string Cell(const std::string& text, bool is_text = false) {
  return std::string(is_text ? "<td class=\"text\">" : "<td>") + HtmlText(text) + "</td>";
}

std::string Cells(const ReplyPercentiles& p) {
  // Without replies there is no percentile to give, and a 0 would read as an instant answer. Both
  // branches return five cells, to fit the header columns from replies to max.
  if (p.count == 0) return Cell("0") + Cell("-") + Cell("-") + Cell("-") + Cell("-");
  return Cell(std::to_string(p.count)) + Cell(std::to_string(p.median_ms)) + Cell(std::to_string(p.p95_ms)) +
         Cell(std::to_string(p.p99_ms)) + Cell(std::to_string(p.max_ms));
}

std::string SettingsTable(const HealthReport& r) {
  const Recommendation& rec = r.recommended;
  const Settings& s = r.settings;
  std::string html =
      "<table id=\"settings\"><tr><th class=\"text\">setting</th><th>configured</th><th>recommended</th>"
      "<th class=\"text\">why</th></tr>\n";
  const auto row = [&](const char* name, const std::string& now, const std::string& wanted, const std::string& why) {
    html += "<tr>" + Cell(name, true) + Cell(now) + Cell(wanted) + Cell(why, true) + "</tr>\n";
  };
  row("timeout", fmt::format("{} ms", s.timeout_ms), fmt::format("{} ms", rec.timeout_ms), rec.timeout_why);
  row("readRetry", std::to_string(s.read_retry), std::to_string(rec.read_retry), rec.read_retry_why);
  row("lostAfter", std::to_string(s.lost_after), std::to_string(rec.lost_after), rec.lost_after_why);
  // The interval gets no recommendation of its own, so the configured value stands in both
  // columns.
  row("interval", fmt::format("{} ms", s.interval_ms), fmt::format("{} ms", s.interval_ms), "as configured");
  return html + "</table>\n";
}

std::string FiguresTable(const HealthReport& r) {
  std::string html =
      "<table id=\"figures\"><tr><th>device</th><th>address</th><th>replies</th><th>median ms</th><th>p95 ms</th>"
      "<th>p99 ms</th><th>max ms</th><th>requests</th><th>good</th><th>late</th><th>time-outs</th>"
      "<th>checksum</th><th>short</th><th>stray bytes</th><th>line down</th><th>retries</th><th>time-out "
      "now</th></tr>\n";
  for (size_t i = 0; i < r.run.devices.size(); ++i) {
    const DeviceState& d = r.run.devices[i].state;
    html += "<tr>" + Cell(std::to_string(d.slot)) + Cell(std::to_string(d.address)) +
            Cells(r.recommended.devices[i].replies);
    // The order must match the header columns from requests to retries, as nothing else ties a
    // number to its heading. The values must also share one type, or the braced list will not
    // compile.
    for (uint64_t v : {d.requests, d.good, d.late, d.timeouts, d.checksumErrors, d.shortReplies, d.stray_bytes,
                       d.lineDown, d.retries})
      html += Cell(std::to_string(v));
    // The time-out in force for this device at the end of the run, which can be above the
    // configured one when the kernel has widened it.
    html += Cell(fmt::format("{} ms", d.timeout_ms)) + "</tr>\n";
  }
  // The line's row fills only the device, address and reply columns; the counters are given per
  // device and not summed here.
  html += "<tr>" + Cell("line", true) + Cell("") + Cells(r.recommended.line_replies) + "</tr>\n";
  return html + "</table>\n";
}

std::string FindingsList(const HealthReport& r) {
  if (r.findings.empty())
    return "<p class=\"none\">No findings: every device answered in time, with sound frames and nothing between "
           "them.</p>\n";
  std::string html = "<ul class=\"findings\">\n";
  for (const Finding& f : r.findings) {
    // The kind is used twice, as the class that picks the colour and as data-kind. It goes in
    // unescaped because KindName returns fixed plain words, whereas the three sentences can carry
    // outside text, such as the line's last error. Braces inside those arguments do no harm, since
    // fmt reads only the format string for placeholders. The slot is -1 for a finding about the
    // line.
    html += fmt::format(
        "<li class=\"finding {0}\" data-kind=\"{0}\" data-slot=\"{1}\"><div class=\"what\">{2}</div>"
        "<div class=\"figures\">{3}</div><div class=\"causes\">Likely: {4}</div></li>\n",
        KindName(f.kind), f.slot, HtmlText(f.what), HtmlText(f.figures), HtmlText(f.causes));
  }
  return html + "</ul>\n";
}

}  // namespace

std::string HealthPage(const HealthReport& r) {
  const Recommendation& rec = r.recommended;
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  html += "<title>Line health: " + HtmlText(r.transport) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  html += "<h1>Line health</h1>\n";
  html += fmt::format(
      "<p class=\"meta\" id=\"summary\">{}{} &middot; started {} &middot; {:.1f} s &middot; {} rounds "
      "&middot; line {}</p>\n",
      HtmlText(r.transport), r.simulated ? " (simulated instruments)" : "", IsoTime(r.started), r.run.seconds,
      r.run.rounds, HtmlText(rec.speed.Text()));
  html += "<h2>Findings</h2>\n" + FindingsList(r);
  html += "<h2>Settings</h2>\n" + SettingsTable(r);
  html += fmt::format("<p id=\"round\">A round would take {:.1f} ms at the recommended settings: {}.</p>\n",
                      rec.round_ms, HtmlText(rec.round_why));
  html += "<p id=\"wire\">Line use: " + HtmlText(rec.wire_why) + ".</p>\n";
  html +=
      "<h2>Figures</h2>\n<p class=\"meta\">Reply times from each request to its reply, in ms; a percentile is "
      "the upper edge of the bucket it falls in, never above the longest reply.</p>\n" +
      FiguresTable(r);
  html += "<h2>Reply times per device</h2>\n";
  for (size_t i = 0; i < r.run.devices.size(); ++i) {
    const DeviceState& d = r.run.devices[i].state;
    html += fmt::format("<h3>Device {} (address {})</h3>\n", d.slot, d.address);
    // The chart is given both the configured and the recommended time-out, so that the two can be
    // compared against the same replies.
    html += ReplyHistogramSvg(d.reply_times, d.slot, r.settings.timeout_ms, rec.timeout_ms);
  }
  html += "<h2>Round time over the run</h2>\n" + RoundTimeSvg(r.run.round_times, r.run.seconds, rec.bound_ms);
  html += "<h2>Trace</h2>\n";
  // RunHealth fills the tail only when a trace directory is set and the snapshot names a log file,
  // so an empty tail is a normal case.
  if (r.trace_tail.empty()) {
    html += "<p class=\"meta\">No trace was kept.</p>\n";
  } else {
    // The path is shown only when the file outlives the run. A temporary trace is deleted with its
    // directory by TemporaryTrace, and its path would lead the reader nowhere.
    html += "<p class=\"meta\">The last " + std::to_string(r.trace_tail.size()) + " lines of " +
            (r.trace_kept ? HtmlText(r.trace_file) : std::string("the run's trace (kept for this report only)")) +
            ".</p>\n<pre id=\"trace\">";
    // Each line is escaped by itself and ended with a newline, which the pre element keeps as a
    // line break.
    for (const std::string& line : r.trace_tail) html += HtmlText(line) + "\n";
    html += "</pre>\n";
  }
  return html + "</body>\n</html>\n";
}

}  // namespace bench::health
