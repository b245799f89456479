/*
 * Turns one channel snapshot into a CSV header, a CSV row or a JSON line, each ending in a
 * newline. Header and row walk the tags and then the devices in the same order and add the
 * optional shown column under the same test. A row therefore fits its header only while the tags,
 * the devices and the named entries of `shown` stay as they were. Nothing is kept between calls.
 */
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

// The tag's shown value, or null when it shows its raw value only.
const SeriesShown* ShownOf(const std::vector<SeriesShown>& shown, size_t index) {
  // The bounds test comes first, so a list shorter than the tags, such as the default empty one,
  // is not read past its end.
  return index < shown.size() && !shown[index].name.empty() ? &shown[index] : nullptr;
}

}  // namespace

std::string SeriesCsvHeader(const Snapshot& snapshot, const std::vector<SeriesShown>& shown) {
  std::string out = "time,round,commLink";
  for (size_t i = 0; i < snapshot.tags.size(); ++i) {
    const TagState& t = snapshot.tags[i];
    out += "," + CsvField(t.address) + "," + CsvField(t.address + ".link");
    if (const SeriesShown* s = ShownOf(shown, i))
      out += "," + CsvField(s->unit.empty() ? s->name : s->name + " [" + s->unit + "]");
  }
  for (const DeviceState& d : snapshot.devices) {
    out += "," + DeviceColumn(d, "link");
    for (const Counter& c : Counters(d)) out += "," + DeviceColumn(d, c.name);
    out += "," + DeviceColumn(d, "timeoutMs");
  }
  return out + "\n";
}

std::string SeriesCsvRow(const Snapshot& snapshot, WallTime time, const std::vector<SeriesShown>& shown) {
  std::string out = IsoTime(time) + "," + std::to_string(snapshot.scans) + "," + Bool(snapshot.comm_link);
  for (size_t i = 0; i < snapshot.tags.size(); ++i) {
    const TagState& t = snapshot.tags[i];
    // A missing value leaves the cell empty, where ValueText would give "-".
    out += "," + (t.value.is_null() ? "" : ValueText(t)) + "," + Bool(t.link);
    if (const SeriesShown* s = ShownOf(shown, i)) out += "," + s->text;
  }
  for (const DeviceState& d : snapshot.devices) {
    out += "," + Bool(d.link);
    for (const Counter& c : Counters(d)) out += "," + std::to_string(c.value);
    out += "," + std::to_string(d.timeout_ms);
  }
  return out + "\n";
}

std::string SeriesJsonLine(const Snapshot& snapshot, WallTime time, bool simulated,
                           const std::vector<SeriesShown>& shown) {
  Json tags = Json::object();
  for (size_t i = 0; i < snapshot.tags.size(); ++i) {
    const TagState& t = snapshot.tags[i];
    // A repeated address overwrites its earlier entry here, while the CSV has columns for both.
    // ordered_json keeps its members in a vector, so this reference holds only until the next tag
    // is added.
    Json& tag = tags[t.address] = {{"value", t.value}, {"link", t.link}, {"ageMs", t.age_ms}};
    if (const SeriesShown* s = ShownOf(shown, i)) {
      tag["name"] = s->name;
      tag["unit"] = s->unit;
      tag["shown"] = s->value;
    }
  }
  Json devices = Json::array();
  for (const DeviceState& d : snapshot.devices) devices.push_back(DeviceJson(d));
  const Json line = {{"time", IsoTime(time)},  {"round", snapshot.scans},
                     {"simulated", simulated}, {"commLink", snapshot.comm_link},
                     {"tags", tags},           {"devices", devices}};
  return JsonText(line) + "\n";
}

}  // namespace bench
