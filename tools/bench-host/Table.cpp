#include "Table.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

std::string LinkText(bool link) { return link ? "up" : "down"; }

std::string AgeText(const TagState& tag) { return tag.age_ms ? std::to_string(*tag.age_ms) + " ms" : "-"; }

// printf into a std::string as long as the line is: a long tag address is never cut here (the
// live table cuts its lines to the terminal's width itself).
template <class... Args>
std::string Format(const char* format, Args... args) {
  const int size = std::snprintf(nullptr, 0, format, args...);
  std::string line(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  std::snprintf(line.data(), line.size() + 1, format, args...);
  return line;
}

unsigned long long U(uint64_t v) { return static_cast<unsigned long long>(v); }

// Lines of the heading above the tags, and of the device part around its rows.
constexpr int kHeadingLines = 4;  // two heading lines, a blank, the tag header
constexpr int kDeviceFrameLines = 2;  // a blank and the device header

const char* const kTagHeader = "%-16s %12s  %-5s %9s";
const char* const kDeviceHeader = "%-4s %-4s %-4s %8s %8s %6s %5s %5s %5s %5s %5s %6s";
const char* const kDeviceRow = "%-4d %-4d %-4s %8llu %8llu %6llu %5llu %5llu %5llu %5llu %5llu %6d";

std::string TagRow(const TagState& t) {
  const std::string value = t.accepted ? ValueText(t) : "rejected";
  return Format(kTagHeader, t.address.c_str(), value.c_str(), LinkText(t.link).c_str(), AgeText(t).c_str());
}

std::string DeviceRow(const DeviceState& d) {
  return Format(kDeviceRow, d.slot, d.address, LinkText(d.link).c_str(), U(d.requests), U(d.good), U(d.timeouts),
                U(d.shortReplies), U(d.checksumErrors), U(d.late), U(d.lineDown), U(d.retries), d.timeout_ms);
}

// Cuts a line to `width` bytes, never inside a UTF-8 sequence (a link text may hold any path).
void CutToWidth(std::string* line, size_t width) {
  if (line->size() <= width) return;
  size_t end = width;
  while (end > 0 && (static_cast<unsigned char>((*line)[end]) & 0xC0) == 0x80) --end;
  line->resize(end);
}

}  // namespace

std::vector<std::string> TableLines(const Snapshot& snapshot, const std::string& transport, double elapsed_s, int rows,
                                    int columns) {
  std::vector<std::string> lines;
  lines.push_back("KALVERA bench host  link " + transport + "  channel link " + LinkText(snapshot.comm_link));
  std::string rounds = Format("round %llu  running %.1f s", U(snapshot.scans), elapsed_s);
  if (snapshot.round_limit_ms > 0) rounds += Format("  round limit %d ms", snapshot.round_limit_ms);
  lines.push_back(rounds);
  lines.push_back("");
  lines.push_back(Format(kTagHeader, "tag", "value", "link", "age"));

  const int fixed = kHeadingLines + kDeviceFrameLines + static_cast<int>(snapshot.devices.size());
  const int tags = static_cast<int>(snapshot.tags.size());
  int shown = tags;
  if (rows > 0 && fixed + tags > rows) shown = std::max(0, rows - fixed - 1);  // one line says what is left out
  for (int i = 0; i < shown; ++i) lines.push_back(TagRow(snapshot.tags[static_cast<size_t>(i)]));
  if (shown < tags && rows - fixed >= 1) {
    lines.push_back(Format("... %d more tags (a taller terminal shows them)", tags - shown));
  }

  lines.push_back("");
  lines.push_back(Format(kDeviceHeader, "slot", "addr", "link", "requests", "good", "timeout", "short", "chksum", "late",
                         "down", "retry", "tmo"));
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
    out += Format("%.1f tag %s value %s link %s age %s\n", elapsed_s, t.address.c_str(), value.c_str(),
                  LinkText(t.link).c_str(), AgeText(t).c_str());
  }
  for (const DeviceState& d : snapshot.devices) {
    std::string line = Format("%.1f device %d address %d link %s", elapsed_s, d.slot, d.address, LinkText(d.link).c_str());
    for (const Counter& c : Counters(d)) line += std::string(" ") + c.name + " " + std::to_string(c.value);
    out += line + " timeoutMs " + std::to_string(d.timeout_ms) + "\n";
  }
  return out;
}

}  // namespace bench
