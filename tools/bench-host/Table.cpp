#include "Table.h"

#include <algorithm>

#include <fmt/format.h>

namespace bench {

namespace {

std::string LinkText(bool link) { return link ? "up" : "down"; }

std::string AgeText(const TagState& tag) { return tag.age_ms ? std::to_string(*tag.age_ms) + " ms" : "-"; }

// Lines of the heading above the tags, and of the device part around its rows.
constexpr int kHeadingLines = 4;      // two heading lines, a blank, the tag header
constexpr int kDeviceFrameLines = 2;  // a blank and the device header

// The columns of the tag rows and of the device rows, shared by their headers. A long tag
// address widens its row: lines are cut to the terminal's width only as a whole.
constexpr const char* kTagColumns = "{:<16} {:>12}  {:<5} {:>9}";
constexpr const char* kDeviceColumns = "{:<4} {:<4} {:<4} {:>8} {:>8} {:>6} {:>5} {:>5} {:>5} {:>5} {:>5} {:>6} {:>6}";

std::string TagRow(const TagState& t) {
  const std::string value = t.accepted ? ValueText(t) : "rejected";
  return fmt::format(kTagColumns, t.address, value, LinkText(t.link), AgeText(t));
}

// A lost device's next probe, in milliseconds from now; "-" for a device that is not lost.
std::string ProbeText(const DeviceState& d) { return d.next_probe_ms ? std::to_string(*d.next_probe_ms) : "-"; }

std::string DeviceRow(const DeviceState& d) {
  return fmt::format(kDeviceColumns, d.slot, d.address, LinkText(d.link), d.requests, d.good, d.timeouts,
                     d.shortReplies, d.checksumErrors, d.late, d.lineDown, d.retries, d.timeout_ms, ProbeText(d));
}

// Cuts a line to `width` bytes, never inside a UTF-8 sequence (a link text may hold any path),
// and drops the blanks a cut leaves at its end.
void CutToWidth(std::string* line, size_t width) {
  if (line->size() <= width) return;
  size_t end = width;
  while (end > 0 && (static_cast<unsigned char>((*line)[end]) & 0xC0) == 0x80) --end;
  while (end > 0 && (*line)[end - 1] == ' ') --end;
  line->resize(end);
}

}  // namespace

std::vector<std::string> TableLines(const Snapshot& snapshot, const std::string& transport, bool simulated,
                                    double elapsed_s, int rows, int columns) {
  std::vector<std::string> lines;
  lines.push_back(std::string("KALVERA bench host  ") + (simulated ? "simulated instruments  " : "") + "link " +
                  transport + "  channel link " + LinkText(snapshot.comm_link));
  std::string rounds = fmt::format("round {}  running {:.1f} s", snapshot.scans, elapsed_s);
  if (snapshot.round_limit_ms > 0) rounds += fmt::format("  round limit {} ms", snapshot.round_limit_ms);
  lines.push_back(rounds);
  lines.push_back("");
  lines.push_back(fmt::format(kTagColumns, "tag", "value", "link", "age"));

  const int fixed = kHeadingLines + kDeviceFrameLines + static_cast<int>(snapshot.devices.size());
  const int tags = static_cast<int>(snapshot.tags.size());
  int shown = tags;
  if (rows > 0 && fixed + tags > rows) shown = std::max(0, rows - fixed - 1);  // one line says what is left out
  for (int i = 0; i < shown; ++i) lines.push_back(TagRow(snapshot.tags[static_cast<size_t>(i)]));
  if (shown < tags && rows - fixed >= 1) {
    lines.push_back(fmt::format("... {} more tags (a taller terminal shows them)", tags - shown));
  }

  lines.push_back("");
  lines.push_back(fmt::format(kDeviceColumns, "slot", "addr", "link", "requests", "good", "timeout", "short", "chksum",
                              "late", "down", "retry", "tmo", "probe"));
  for (const DeviceState& d : snapshot.devices) lines.push_back(DeviceRow(d));

  if (rows > 0 && static_cast<int>(lines.size()) > rows) lines.resize(static_cast<size_t>(rows));
  if (columns > 0) {
    for (std::string& line : lines) CutToWidth(&line, static_cast<size_t>(columns));
  }
  return lines;
}

std::string PlainReport(const Snapshot& snapshot, double elapsed_s) {
  std::string out;
  for (const TagState& t : snapshot.tags) {
    const std::string value = t.accepted ? ValueText(t) : "rejected";
    out += fmt::format("{:.1f} tag {} value {} link {} age {}\n", elapsed_s, t.address, value, LinkText(t.link),
                       AgeText(t));
  }
  for (const DeviceState& d : snapshot.devices) {
    std::string line =
        fmt::format("{:.1f} device {} address {} link {}", elapsed_s, d.slot, d.address, LinkText(d.link));
    for (const Counter& c : Counters(d)) line += std::string(" ") + c.name + " " + std::to_string(c.value);
    line += " timeoutMs " + std::to_string(d.timeout_ms);
    if (d.next_probe_ms) line += " nextProbeMs " + std::to_string(*d.next_probe_ms);
    out += line + "\n";
  }
  return out;
}

}  // namespace bench
