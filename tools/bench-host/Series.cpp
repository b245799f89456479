#include "Series.h"

#include "JsonText.h"
#include "Report.h"

namespace bench {

namespace {

using Json = nlohmann::ordered_json;

std::string Bool(bool value) { return value ? "true" : "false"; }

std::string DeviceColumn(const DeviceState& d, const char* what) {
  return "device" + std::to_string(d.slot) + "." + what;
}

}  // namespace

std::string SeriesCsvHeader(const Snapshot& snapshot) {
  std::string out = "time,round,commLink";
  for (const TagState& t : snapshot.tags) out += "," + CsvField(t.address) + "," + CsvField(t.address + ".link");
  for (const DeviceState& d : snapshot.devices) {
    out += "," + DeviceColumn(d, "link");
    for (const Counter& c : Counters(d)) out += "," + DeviceColumn(d, c.name);
    out += "," + DeviceColumn(d, "timeoutMs");
  }
  return out + "\n";
}

std::string SeriesCsvRow(const Snapshot& snapshot, WallTime time) {
  std::string out = IsoTime(time) + "," + std::to_string(snapshot.scans) + "," + Bool(snapshot.comm_link);
  for (const TagState& t : snapshot.tags) out += "," + (t.value.is_null() ? "" : ValueText(t)) + "," + Bool(t.link);
  for (const DeviceState& d : snapshot.devices) {
    out += "," + Bool(d.link);
    for (const Counter& c : Counters(d)) out += "," + std::to_string(c.value);
    out += "," + std::to_string(d.timeout_ms);
  }
  return out + "\n";
}

std::string SeriesJsonLine(const Snapshot& snapshot, WallTime time, bool simulated) {
  Json tags = Json::object();
  for (const TagState& t : snapshot.tags) {
    tags[t.address] = {{"value", t.value}, {"link", t.link}, {"ageMs", t.age_ms}};
  }
  Json devices = Json::array();
  for (const DeviceState& d : snapshot.devices) devices.push_back(DeviceJson(d));
  const Json line = {{"time", IsoTime(time)},  {"round", snapshot.scans},
                     {"simulated", simulated}, {"commLink", snapshot.comm_link},
                     {"tags", tags},           {"devices", devices}};
  return JsonText(line) + "\n";
}

}  // namespace bench
