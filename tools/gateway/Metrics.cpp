/*
 * Turns the figures of the gateway's lines and of the process into one text exposition.
 * GatewayMetrics gathers the figures, and MetricsText hands them to the family functions one after
 * another, which fill a single Exposition. Each of these opens a family with its type and help and
 * then adds that family's samples for the lines, so the walk over lines is repeated per family:
 * the text format wants the samples of a family together. The figures are taken once per line
 * before rendering, so the families of one scrape agree with each other. A line without a snapshot
 * has no device, tag or write samples, but keeps its state, start, error and round samples.
 */
#include "Metrics.h"

#include <chrono>
#include <functional>

#include "Exposition.h"
#include "Presentation.h"

namespace gateway {

namespace {

using Type = Exposition::Type;
using DeviceState = bench::DeviceState;

// When this program was loaded: the process's start, near enough.
const double kStartedAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

using Seen = LineMetrics;

// Name, help and reader of one counter, so that DeviceFamilies can treat the counters alike; a new
// counter needs only a new row in the table. The lambdas there capture nothing, which is what lets
// them convert to this plain function pointer.
struct DeviceCounter {
  const char* name;
  const char* help;
  uint64_t (*value)(const DeviceState&);
};

// Every counter a device keeps, in the order the kernel lists them, then what it heard besides.
const DeviceCounter kDeviceCounters[] = {
    {"kalvera_device_requests_total", "Requests sent to the device whose exchange ended on a working line.",
     [](const DeviceState& d) { return d.requests; }},
    {"kalvera_device_good_replies_total", "Replies the driver accepted and decoded.",
     [](const DeviceState& d) { return d.good; }},
    {"kalvera_device_timeouts_total", "Requests that got no reply, not even after the time-out.",
     [](const DeviceState& d) { return d.timeouts; }},
    {"kalvera_device_checksum_errors_total", "Replies the driver found corrupt, or longer than a reply.",
     [](const DeviceState& d) { return d.checksumErrors; }},
    {"kalvera_device_short_replies_total", "Replies shorter than a reply, then silence.",
     [](const DeviceState& d) { return d.shortReplies; }},
    {"kalvera_device_late_replies_total",
     "Replies that came after the time-out, or answered another request than the one sent.",
     [](const DeviceState& d) { return d.late; }},
    {"kalvera_device_line_down_total", "Attempts not sent because the line was closed or failed.",
     [](const DeviceState& d) { return d.lineDown; }},
    {"kalvera_device_retries_total", "Attempts after the first of a transaction that were sent.",
     [](const DeviceState& d) { return d.retries; }},
    {"kalvera_device_stray_bytes_total", "Bytes heard outside reply frames.",
     [](const DeviceState& d) { return d.stray_bytes; }},
    {"kalvera_device_overlong_replies_total", "Of the checksum errors, frames followed by more bytes than a reply has.",
     [](const DeviceState& d) { return d.overlong_replies; }},
};

// Prometheus tells series apart by their labels, so line, slot and address together must differ
// from device to device. Changing a label's name or value ends the old series and begins a new
// one.
Labels DeviceLabels(const Seen& seen, const DeviceState& d) {
  return {{"line", seen.config->name}, {"slot", std::to_string(d.slot)}, {"address", std::to_string(d.address)}};
}

Labels LineLabels(const Seen& seen) { return {{"line", seen.config->name}}; }

// Calls `each` for every device of every line that has a snapshot.
void ForDevices(const std::vector<Seen>& lines, const std::function<void(const Seen&, const DeviceState&)>& each) {
  for (const Seen& seen : lines) {
    // No snapshot means no samples, rather than zeros that would look like measured figures.
    if (!seen.figures.latest) continue;
    for (const DeviceState& d : seen.figures.latest->snapshot.devices) each(seen, d);
  }
}

// Calls `each` for every accepted tag of every line that has a snapshot, with its options.
void ForTags(const std::vector<Seen>& lines,
             const std::function<void(const Seen&, const TagOptions&, const bench::TagState&)>& each) {
  for (const Seen& seen : lines) {
    if (!seen.figures.latest) continue;
    const std::vector<bench::TagState>& tags = seen.figures.latest->snapshot.tags;
    const std::vector<TagOptions>& options = seen.config->tags;
    // Tags and options are paired by position: the tag at i in the snapshot belongs to the options
    // at i. The loop ends with the shorter list, so with 3 tags and 2 options only positions 0 and
    // 1 are visited.
    for (size_t i = 0; i < tags.size() && i < options.size(); ++i) {
      // A tag that was not accepted is skipped here and not removed from the list, so the tags
      // after it keep their index and their options.
      if (tags[i].accepted) each(seen, options[i], tags[i]);
    }
  }
}

// For a tag without a name of its own, DisplayName gives the address, so "tag" and "name" are then
// equal. Name and unit are part of the series' identity: editing either in the configuration
// starts a new series.
Labels TagLabels(const Seen& seen, const TagOptions& tag) {
  return {{"line", seen.config->name}, {"tag", tag.address}, {"name", DisplayName(tag)}, {"unit", tag.unit}};
}

// Overlong replies are not added, since they are already among the checksum errors: 2 time-outs
// and 3 checksum errors, 1 of them overlong, make 5 and not 6. Retries and stray bytes are no
// failed attempts and stay out too. Without a snapshot the sum is 0, so the line still has a
// sample.
uint64_t LineErrors(const LineFigures& figures) {
  uint64_t errors = 0;
  if (!figures.latest) return 0;
  for (const DeviceState& d : figures.latest->snapshot.devices)
    errors += d.timeouts + d.checksumErrors + d.shortReplies + d.late + d.lineDown;
  return errors;
}

void LineFamilies(Exposition& out, const std::vector<Seen>& lines) {
  out.Family("kalvera_line_up", Type::kGauge, "1 while the line polls and at least one device answers.");
  for (const Seen& s : lines) out.Sample(LineLabels(s), s.figures.view.up ? 1.0 : 0.0);
  out.Family("kalvera_line_port_open", Type::kGauge, "1 while the line polls on an open port or connection.");
  for (const Seen& s : lines) {
    // All three must hold: the line polls, a snapshot exists, and that snapshot carries no line
    // error. The test of `latest` has to stand before its use, as the pointer may be null.
    const bool open = s.figures.view.state == LineView::State::kPolling && s.figures.latest &&
                      s.figures.latest->snapshot.line_error.empty();
    out.Sample(LineLabels(s), open ? 1.0 : 0.0);
  }
  out.Family("kalvera_line_starts_total", Type::kCounter, "Starts of the line's channel tried (IniDriver).");
  for (const Seen& s : lines) out.Sample(LineLabels(s), s.figures.view.starts);
  out.Family("kalvera_line_errors_total", Type::kCounter,
             "Failed attempts of the running channel, all its devices: time-outs, checksum errors, short and late "
             "replies, attempts not sent while the line was down.");
  for (const Seen& s : lines) out.Sample(LineLabels(s), LineErrors(s.figures));
  out.Family("kalvera_line_writes_total", Type::kCounter, "Writes of the running channel, by result.");
  for (const Seen& s : lines) {
    // Unlike the errors above, writes have no sample at all until the line has a snapshot.
    if (!s.figures.latest) continue;
    // One label set serves both samples. "result" is appended last so that back() finds it when
    // "done" is replaced by "failed"; a label added after it would be overwritten instead.
    Labels labels = LineLabels(s);
    labels.emplace_back("result", "done");
    out.Sample(labels, s.figures.latest->snapshot.writes_done);
    labels.back().second = "failed";
    out.Sample(labels, s.figures.latest->snapshot.writes_failed);
  }
  out.Family("kalvera_line_round_seconds", Type::kHistogram,
             "Time of each round over the line's reads, from its start to the next one's.");
  for (const Seen& s : lines) out.Histogram(LineLabels(s), s.figures.rounds);
}

// Walks the devices once for each family, two gauges and then the table of counters, because the
// samples of different families must not be mixed.
void DeviceFamilies(Exposition& out, const std::vector<Seen>& lines) {
  out.Family("kalvera_device_up", Type::kGauge, "1 while the device answers (its link).");
  ForDevices(lines, [&](const Seen& s, const DeviceState& d) { out.Sample(DeviceLabels(s, d), d.link ? 1.0 : 0.0); });
  out.Family("kalvera_device_timeout_seconds", Type::kGauge,
             "How long the kernel waits for a reply's first byte now, widened for a device that answered late.");
  // From milliseconds to the base unit: 250 ms is written as 0.25.
  ForDevices(lines, [&](const Seen& s, const DeviceState& d) { out.Sample(DeviceLabels(s, d), d.timeout_ms / 1e3); });
  for (const DeviceCounter& counter : kDeviceCounters) {
    out.Family(counter.name, Type::kCounter, counter.help);
    ForDevices(lines, [&](const Seen& s, const DeviceState& d) { out.Sample(DeviceLabels(s, d), counter.value(d)); });
  }
}

void TagFamilies(Exposition& out, const std::vector<Seen>& lines, std::chrono::steady_clock::time_point now) {
  out.Family("kalvera_tag_value", Type::kGauge,
             "The tag's value, raw * scale + offset (Booleans and links 1 or 0), in the unit of its label.");
  ForTags(lines, [&](const Seen& s, const TagOptions& tag, const bench::TagState& t) {
    // A null value gives no sample, so the series has a gap instead of a false 0. The tag's
    // decimals play no part here.
    if (const std::optional<double> value = ScaledValue(tag, t.value)) out.Sample(TagLabels(s, tag), *value);
  });
  out.Family("kalvera_tag_age_seconds", Type::kGauge, "Time since the tag's value was last read.");
  ForTags(lines, [&](const Seen& s, const TagOptions& tag, const bench::TagState& t) {
    // A tag that was never read has no age; 0 would claim that it was read just now.
    if (!t.age_ms) return;
    // The age in the snapshot stood still when the snapshot was taken, so the time since then is
    // added: an age of 1500 ms in a snapshot taken 0.4 s ago gives 1.9 s. `latest` is not null
    // here, as ForTags skips lines without it.
    const double since = std::chrono::duration<double>(now - s.figures.latest->taken).count();
    out.Sample(TagLabels(s, tag), static_cast<double>(*t.age_ms) / 1e3 + since);
  });
}

// A line without recorder figures is left out of all three families, so that a missing recorder is
// not mistaken for a failed one, which shows 0 in the first.
void RecorderFamilies(Exposition& out, const std::vector<Seen>& lines) {
  out.Family("kalvera_recorder_up", Type::kGauge, "1 while the line's recorder writes its rows, 0 while it cannot.");
  for (const Seen& s : lines) {
    if (s.figures.recorder) out.Sample(LineLabels(s), s.figures.recorder->failure.empty() ? 1.0 : 0.0);
  }
  out.Family("kalvera_recorder_rows_total", Type::kCounter, "Rows the line's recorder wrote.");
  for (const Seen& s : lines) {
    if (s.figures.recorder) out.Sample(LineLabels(s), s.figures.recorder->rows);
  }
  out.Family("kalvera_recorder_lost_rows_total", Type::kCounter, "Rows the line's recorder could not write.");
  for (const Seen& s : lines) {
    if (s.figures.recorder) out.Sample(LineLabels(s), s.figures.recorder->lost);
  }
}

void ProcessFamilies(Exposition& out, const std::string& version, const ProcessFigures& p) {
  out.Family("kalvera_build_info", Type::kGauge, "The gateway's version, as a label; always 1.");
  out.Sample({{"version", version}}, 1.0);
  out.Family("process_cpu_seconds_total", Type::kCounter, "User and system CPU time of the process.");
  out.Sample({}, p.cpu_seconds);
  out.Family("process_resident_memory_bytes", Type::kGauge, "Resident memory of the process.");
  out.Sample({}, p.resident_bytes);
  out.Family("process_virtual_memory_bytes", Type::kGauge, "Virtual memory of the process.");
  out.Sample({}, p.virtual_bytes);
  out.Family("process_start_time_seconds", Type::kGauge, "When the process started, since the Unix epoch.");
  out.Sample({}, p.start_time_seconds);
  out.Family("process_open_fds", Type::kGauge, "Open file descriptors of the process.");
  out.Sample({}, p.open_fds);
}

}  // namespace

// The configurations that `lines` points to must live until this returns. `now` must be no earlier
// than the time the snapshots were taken, or the tags' ages come out too small.
std::string MetricsText(const std::vector<LineMetrics>& lines, const std::string& version,
                        const ProcessFigures& process, std::chrono::steady_clock::time_point now) {
  Exposition out;
  ProcessFamilies(out, version, process);
  LineFamilies(out, lines);
  DeviceFamilies(out, lines);
  TagFamilies(out, lines, now);
  RecorderFamilies(out, lines);
  return out.Text();
}

std::string GatewayMetrics(const Gateway& gateway, const std::string& version) {
  // LineMetrics holds a bare pointer to each line's configuration. These shared pointers keep the
  // lines alive until the text is made, even if the gateway lets go of one meanwhile.
  const std::vector<std::shared_ptr<const Line>> held = gateway.SharedLines();
  std::vector<LineMetrics> lines;
  for (const std::shared_ptr<const Line>& line : held) lines.push_back({&line->Config(), line->Figures()});
  ProcessFigures process = ReadProcessFigures();
  // Replaces whatever was read with the constant set at load, so that the start time is the same
  // in each scrape.
  process.start_time_seconds = kStartedAt;
  // The clock is read after the figures were gathered, so the time since a snapshot was taken does
  // not come out negative.
  return MetricsText(lines, version, process, std::chrono::steady_clock::now());
}

}  // namespace gateway
