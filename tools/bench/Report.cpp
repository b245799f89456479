/*
 * Turns a snapshot into text in four forms, each built whole in memory and returned, with nothing
 * printed here. The JSON and CSV forms keep a tag's acceptance as a field of its own, while the
 * table and plain forms write "rejected" in place of the value. The latter two build their lines
 * through Format and share the helpers for link and age.
 */
#include "Report.h"

#include <cstdio>

namespace bench {

namespace {

std::string LinkText(bool link) { return link ? "up" : "down"; }

// A tag without an age shows "-", which keeps the column filled.
std::string AgeText(const TagState& tag) { return tag.age_ms ? std::to_string(*tag.age_ms) + " ms" : "-"; }

// printf into a std::string; every format here fits one table line.
template <class... Args>
std::string Format(const char* format, Args... args) {
  // A longer line is cut to 255 characters, never written past the buffer. The arguments reach
  // printf unchecked, so strings go in as c_str() and counters are cast to match %llu.
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  return line;
}

// CSV quoting: a field with a comma or a quote is quoted, quotes doubled.
std::string CsvField(const std::string& text) {
  // A line break also forces quotes, since it would otherwise end the row. For example, a,"b
  // becomes "a,""b".
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

std::string JsonReport(const Snapshot& snapshot, const std::string& transport) {
  using Json = nlohmann::ordered_json;  // keys in the order written
  // Made an array explicitly, so a snapshot without tags gives [] and not null.
  Json tags = Json::array();
  for (const TagState& t : snapshot.tags) {
    // The ageMs key is present for each tag, and is null when there is no age.
    tags.push_back({{"address", t.address}, {"accepted", t.accepted}, {"value", t.value}, {"kind", t.kind},
                    {"link", t.link}, {"ageMs", t.age_ms ? Json(*t.age_ms) : Json()}});
  }
  Json devices = Json::array();
  for (const DeviceState& d : snapshot.devices) {
    devices.push_back({{"slot", d.slot}, {"address", d.address}, {"link", d.link}, {"requests", d.requests},
                       {"good", d.good}, {"timeouts", d.timeouts}, {"checksumErrors", d.checksum_errors},
                       {"retries", d.retries}});
  }
  Json doc = {{"transport", transport}, {"scans", snapshot.scans}, {"commLink", snapshot.comm_link},
                        {"tags", tags}, {"devices", devices}};
  return doc.dump(2) + "\n";
}

std::string CsvReport(const Snapshot& snapshot) {
  std::string out = "address,value,kind,link,accepted,ageMs\n";
  for (const TagState& t : snapshot.tags) {
    // A null value or a missing age leaves its field empty, so the row still has six fields.
    out += CsvField(t.address) + "," + (t.value.is_null() ? "" : ValueText(t)) + "," + t.kind + "," +
           (t.link ? "true" : "false") + "," + (t.accepted ? "true" : "false") + "," +
           (t.age_ms ? std::to_string(*t.age_ms) : "") + "\n";
  }
  return out;
}

std::string TableReport(const Snapshot& snapshot, const std::string& transport, double elapsed_s) {
  // The scan count is cast because %llu requires exactly unsigned long long, whatever integer type
  // the snapshot uses.
  std::string out = Format("KALVERA bench host  %s  scan %llu  %.1f s  channel link %s\n\n", transport.c_str(),
                           static_cast<unsigned long long>(snapshot.scans), elapsed_s, LinkText(snapshot.comm_link).c_str());
  // The widths repeat those of the rows below, so change both together. They are minimums: an
  // address over 16 characters is not shortened but pushes the rest of its row to the right.
  out += Format("%-16s %12s  %-5s %9s\n", "tag", "value", "link", "age");
  for (const TagState& t : snapshot.tags) {
    const std::string value = t.accepted ? ValueText(t) : "rejected";
    out += Format("%-16s %12s  %-5s %9s\n", t.address.c_str(), value.c_str(), LinkText(t.link).c_str(), AgeText(t).c_str());
  }
  // The leading line break sets the device table apart from the tags. These widths, too, must
  // match the rows that follow.
  out += Format("\n%-6s %-7s %-5s %10s %10s %9s %9s %8s\n", "slot", "address", "link", "requests", "good", "timeouts",
                "checksum", "retries");
  for (const DeviceState& d : snapshot.devices) {
    out += Format("%-6d %-7d %-5s %10llu %10llu %9llu %9llu %8llu\n", d.slot, d.address, LinkText(d.link).c_str(),
                  static_cast<unsigned long long>(d.requests), static_cast<unsigned long long>(d.good),
                  static_cast<unsigned long long>(d.timeouts), static_cast<unsigned long long>(d.checksum_errors),
                  static_cast<unsigned long long>(d.retries));
  }
  return out;
}

std::string PlainReport(const Snapshot& snapshot, double elapsed_s) {
  std::string out;
  for (const TagState& t : snapshot.tags) {
    const std::string value = t.accepted ? ValueText(t) : "rejected";
    // Each line carries the time and labels its fields, so it can be read alone: at 12.34 s a line
    // starts "12.3 tag ".
    out += Format("%.1f tag %s value %s link %s age %s\n", elapsed_s, t.address.c_str(), value.c_str(),
                  LinkText(t.link).c_str(), AgeText(t).c_str());
  }
  for (const DeviceState& d : snapshot.devices) {
    // The device's counters come in the same order as in the table, each after its own label.
    out += Format("%.1f device %d address %d link %s requests %llu good %llu timeouts %llu checksum %llu retries %llu\n",
                  elapsed_s, d.slot, d.address, LinkText(d.link).c_str(), static_cast<unsigned long long>(d.requests),
                  static_cast<unsigned long long>(d.good), static_cast<unsigned long long>(d.timeouts),
                  static_cast<unsigned long long>(d.checksum_errors), static_cast<unsigned long long>(d.retries));
  }
  return out;
}

}  // namespace bench
