/*
 * Turns one channel snapshot into a JSON document or CSV rows. Both formats date each value
 * through ValueTime from the one scan time passed in, so the times within a report agree with each
 * other. Absent data stays visible as null in JSON and as an empty field in CSV.
 */
#include "Report.h"

#include "JsonText.h"

namespace bench {

using Json = nlohmann::ordered_json;  // keys in the order written

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  // Quotes inside the field are doubled and the whole is wrapped in quotes: a"b,c becomes
  // "a""b,c".
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

Json ValueTime(const TagState& tag, WallTime time) {
  // No age means no update yet, and a default Json is null. Otherwise a scan at 12:00:05.000 with
  // an age of 1500 ms dates the value 12:00:03.500.
  if (!tag.age_ms) return Json();
  return IsoTime(time - std::chrono::milliseconds(*tag.age_ms));
}

Json DeviceJson(const DeviceState& d) {
  Json device = {{"slot", d.slot}, {"address", d.address}, {"link", d.link}};
  // Each counter becomes a member under its own name, placed between "link" and "timeoutMs"
  // because ordered_json keeps insertion order.
  for (const Counter& c : Counters(d)) device[c.name] = c.value;
  device["timeoutMs"] = d.timeout_ms;
  device["nextProbeMs"] = d.next_probe_ms;  // null for a device that is not lost
  return device;
}

std::string JsonReport(const Snapshot& snapshot, const std::string& transport, bool simulated, WallTime time) {
  // Created as an array explicitly, so a snapshot without tags gives [] and not null.
  Json tags = Json::array();
  for (const TagState& t : snapshot.tags) {
    tags.push_back({{"address", t.address},
                    {"accepted", t.accepted},
                    {"value", t.value},
                    {"kind", t.kind},
                    {"link", t.link},
                    {"ageMs", t.age_ms},
                    {"time", ValueTime(t, time)}});
  }
  Json devices = Json::array();
  for (const DeviceState& d : snapshot.devices) devices.push_back(DeviceJson(d));
  const Json doc = {{"transport", transport},
                    {"simulated", simulated},
                    {"time", IsoTime(time)},
                    {"scans", snapshot.scans},
                    {"commLink", snapshot.comm_link},
                    {"roundLimitMs", snapshot.round_limit_ms},
                    {"tags", tags},
                    {"devices", devices}};
  return JsonText(doc, 2) + "\n";
}

std::string CsvReport(const Snapshot& snapshot, WallTime time) {
  std::string out = "address,value,kind,link,accepted,ageMs,time\n";
  for (const TagState& t : snapshot.tags) {
    const Json at = ValueTime(t, time);
    // A missing value, age or time leaves its field empty but keeps the comma, so each row has the
    // header's seven columns.
    out += CsvField(t.address) + "," + (t.value.is_null() ? "" : ValueText(t)) + "," + t.kind + "," +
           (t.link ? "true" : "false") + "," + (t.accepted ? "true" : "false") + "," +
           (t.age_ms ? std::to_string(*t.age_ms) : "") + "," + (at.is_null() ? "" : at.get<std::string>()) + "\n";
  }
  return out;
}

}  // namespace bench
