/*
 * Converts parameter sets to and from their JSON file and refuses a file that departs from the
 * format. Reading goes over the text twice: JsonPlaces first checks syntax, doubled keys and depth
 * and notes the lines, then the parsed document is checked part by part into a ParameterSet. The
 * checks throw BadPart with the path of the offending part, and ParseParameterText turns that into
 * an error with a line number, so the exception does not leave this code. Writing goes through a
 * ".part" file that is renamed at the end.
 */
#include "ParameterFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "JsonPlaces.h"
#include "JsonText.h"
#include "Settings.h"
#include "SmallFile.h"
#include "WriteCheck.h"

namespace bench {

namespace {

using nlohmann::json;

// Written into each file and compared whole on reading, so changing this text makes files saved
// earlier unreadable.
constexpr const char* kFormat = "kalvera-parameters 1";
// The document, the device list, a device and its parameters: a file nests no deeper.
constexpr size_t kMaxDepth = 4;

// A part of the file that is not what a parameter file holds; `path` names it.
struct BadPart {
  std::string path;
  std::string why;
};

std::string KnownKeys(const std::vector<const char*>& keys) {
  std::string text;
  for (const char* key : keys) text += (text.empty() ? "" : ", ") + std::string(key);
  return text;
}

// Looks for unknown keys before absent ones, so a misspelt "adress" is itself named with its line,
// rather than only reported as a missing "address". The readers index const JSON, where an absent
// key is undefined behaviour, so the required keys must be checked here first.
void CheckKeys(const json& object, const std::string& path, const std::vector<const char*>& known,
               const std::vector<const char*>& required) {
  for (const auto& item : object.items()) {
    const std::string& key = item.key();
    if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; }))
      throw BadPart{KeyPath(path, key), "unknown key (known: " + KnownKeys(known) + ")"};
  }
  for (const char* key : required) {
    if (!object.contains(key))
      throw BadPart{path.empty() ? "the document" : path, std::string("has no \"") + key + "\""};
  }
}

// Both bounds are allowed values. A number written as 5.0 is refused, since the parser holds it as
// floating point.
int Integer(const json& value, const std::string& path, int low, int high) {
  if (!value.is_number_integer())
    throw BadPart{path, "expected an integer " + std::to_string(low) + ".." + std::to_string(high)};
  // The range is tested in 64 bits before narrowing; cast first, 4294967297 would pass as 1.
  const int64_t v = value.get<int64_t>();
  if (v < low || v > high)
    throw BadPart{path, std::to_string(v) + " is outside " + std::to_string(low) + ".." + std::to_string(high)};
  return static_cast<int>(v);
}

std::string Text(const json& value, const std::string& path) {
  if (!value.is_string()) throw BadPart{path, "expected a text"};
  return value.get<std::string>();
}

// A code as the file writes it: its decimal digits, without a sign or leading zeros.
int Code(const std::string& key, const std::string& path) {
  // At most three digits keeps std::stoi from overflowing, and refusing leading zeros means "7"
  // and "07" cannot both stand for code 7. Anything malformed becomes -1 and shares the range
  // error below, as "200" does.
  const bool digits = !key.empty() && key.size() <= 3 && key.find_first_not_of("0123456789") == std::string::npos &&
                      (key.size() == 1 || key[0] != '0');
  const int code = digits ? std::stoi(key) : -1;
  if (code < 0 || code >= kParameterCodes)
    throw BadPart{path, "not a parameter code: the codes are 0 to " + std::to_string(kParameterCodes - 1)};
  return code;
}

// A value the driver can report for a parameter.
int64_t ParameterValue(const json& value, const std::string& path) {
  const std::string range = std::to_string(kLowestReadBack) + ".." + std::to_string(kLargestPositiveField);
  if (!value.is_number_integer()) throw BadPart{path, "expected an integer " + range};
  const int64_t v = value.get<int64_t>();
  // Catches values given in their unsigned form and tells the editor what to write: 12000 is
  // answered with 12000 - 65536 = -53536. From 65536 up, the plain range error below applies.
  if (v > kLargestPositiveField && v < kFieldModulus)
    throw BadPart{path, std::to_string(v) +
                            " is not a value the driver reads: a parameter above 9999 reads as value - 65536, so the "
                            "file holds " +
                            std::to_string(v) + " as " + std::to_string(v - kFieldModulus)};
  if (v < kLowestReadBack || v > kLargestPositiveField)
    throw BadPart{path, std::to_string(v) + " is outside the values the driver reads, " + range};
  return v;
}

DeviceParameters Device(const json& item, const std::string& path, const JsonPlaces& places) {
  if (!item.is_object()) throw BadPart{path, "expected a device {\"slot\": n, \"address\": n, \"parameters\": {...}}"};
  // Must precede the indexing below, which relies on "slot", "address" and "parameters" being
  // present; the other keys are tested with contains before use.
  CheckKeys(item, path, {"slot", "address", "time", "link", "driver", "parameters", "missing"},
            {"slot", "address", "parameters"});
  DeviceParameters device;
  device.line = places.LineOf(path);
  device.slot = Integer(item["slot"], KeyPath(path, "slot"), 0, kMaxSlot);
  device.address = Integer(item["address"], KeyPath(path, "address"), 0, kMaxAddress);
  if (item.contains("time")) device.time = Text(item["time"], KeyPath(path, "time"));
  if (item.contains("link")) device.link = Text(item["link"], KeyPath(path, "link"));
  if (item.contains("driver")) device.driver = Text(item["driver"], KeyPath(path, "driver"));

  const std::string parameters = KeyPath(path, "parameters");
  if (!item["parameters"].is_object()) throw BadPart{parameters, "expected {\"CODE\": value, ...}"};
  for (const auto& [key, value] : item["parameters"].items()) {
    const std::string where = KeyPath(parameters, key);
    const int code = Code(key, where);
    device.values[code] = ParameterValue(value, where);
    device.lines[code] = places.LineOf(where);
  }
  if (item.contains("missing")) {
    const std::string missing = KeyPath(path, "missing");
    if (!item["missing"].is_object()) throw BadPart{missing, "expected {\"CODE\": \"why it has no value\", ...}"};
    for (const auto& [key, value] : item["missing"].items()) {
      const std::string where = KeyPath(missing, key);
      const int code = Code(key, where);
      // Works only because "parameters" has been read by now. It keeps each code in one of the two
      // maps, so values and missing codes can share device.lines without overwriting each other.
      if (device.values.count(code)) throw BadPart{where, "code " + key + " has a value in \"parameters\" as well"};
      device.missing[code] = Text(value, where);
      device.lines[code] = places.LineOf(where);
    }
  }
  return device;
}

ParameterSet Document(const json& doc, const JsonPlaces& places) {
  if (!doc.is_object()) throw BadPart{"the document", "expected a JSON object"};
  CheckKeys(doc, "", {"format", "simulated", "devices"}, {"format", "devices"});
  // A format that is not a string compares unequal too, so it gets this same error.
  if (doc["format"] != kFormat)
    throw BadPart{"format", std::string("expected \"") + kFormat + "\": this is not a parameter file of this version"};
  ParameterSet set;
  if (doc.contains("simulated")) {
    if (!doc["simulated"].is_boolean()) throw BadPart{"simulated", "expected true or false"};
    set.simulated = doc["simulated"].get<bool>();
  }
  if (!doc["devices"].is_array()) throw BadPart{"devices", "expected a list of devices"};
  // A repeat is reported at the later entry in the file. Unique slots also let FindSlot stop at
  // its first match.
  std::set<int> slots, addresses;
  for (size_t i = 0; i < doc["devices"].size(); ++i) {
    const std::string path = ItemPath("devices", i);
    DeviceParameters device = Device(doc["devices"][i], path, places);
    if (!slots.insert(device.slot).second)
      throw BadPart{KeyPath(path, "slot"), "slot " + std::to_string(device.slot) + " is given twice"};
    if (!addresses.insert(device.address).second)
      throw BadPart{KeyPath(path, "address"), "address " + std::to_string(device.address) + " is given twice"};
    set.devices.push_back(std::move(device));
  }
  // Sorted only after the checks, whose paths use the position in the file. Each device keeps its
  // own line numbers, so they still hold after the move.
  std::sort(set.devices.begin(), set.devices.end(),
            [](const DeviceParameters& a, const DeviceParameters& b) { return a.slot < b.slot; });
  return set;
}

}  // namespace

std::string ParameterTag(int slot, int code) { return "PARM" + std::to_string(slot) + ":" + std::to_string(code); }

// The pointer leads into set.devices, so it is good only while the set lives and its device list
// is not changed.
const DeviceParameters* FindSlot(const ParameterSet& set, int slot) {
  for (const DeviceParameters& device : set.devices) {
    if (device.slot == slot) return &device;
  }
  return nullptr;
}

std::string ParameterText(const ParameterSet& set) {
  nlohmann::ordered_json doc = {{"format", kFormat}, {"simulated", set.simulated}, {"devices", json::array()}};
  for (const DeviceParameters& d : set.devices) {
    nlohmann::ordered_json device = {{"slot", d.slot}, {"address", d.address}, {"time", d.time},
                                     {"link", d.link}, {"driver", d.driver},   {"parameters", json::object()}};
    // The map runs in numeric order and ordered_json keeps the order of insertion, so "2" is
    // written before "10"; sorted as text, "10" would come first.
    for (const auto& [code, value] : d.values) device["parameters"][std::to_string(code)] = value;
    if (!d.missing.empty()) {
      device["missing"] = json::object();
      for (const auto& [code, why] : d.missing) device["missing"][std::to_string(code)] = why;
    }
    doc["devices"].push_back(std::move(device));
  }
  return JsonText(doc, 2) + "\n";
}

kalvera::Result<ParameterSet> ParseParameterText(const std::string& text, const std::string& name) {
  JsonPlaces places;
  // Must run before json::parse, which throws on malformed text and would quietly accept a doubled
  // key. The error already starts with its line number, so adding the name gives "NAME:3: reason".
  if (const kalvera::Result<void> read = places.Read(text, kMaxDepth); !read)
    return Unexpected(name + ":" + read.Error());
  try {
    ParameterSet read = Document(json::parse(text), places);
    read.name = name;
    return read;
  } catch (const BadPart& bad) {
    // When a key is absent the path is that of the object lacking it, so the line is where that
    // object begins.
    return Unexpected(name + ":" + std::to_string(places.LineOf(bad.path)) + ": " + bad.path + ": " + bad.why);
  }
}

kalvera::Result<ParameterSet> LoadParameterFile(const std::string& path) {
  const kalvera::Result<std::string> text = ReadSmallFile(path, kMaxParameterFileBytes);
  if (!text) return text.Failure();
  return ParseParameterText(*text, path);
}

// A non-empty part_ means a file was made and not yet renamed. It is closed before removal,
// because Windows generally refuses to delete an open file.
ParameterFileWriter::~ParameterFileWriter() {
  if (part_.empty()) return;
  (void)file_.Close();
  std::remove(part_.c_str());
}

kalvera::Result<void> ParameterFileWriter::Open(const std::string& path) {
  // The names are stored only after the file has been opened; if that fails, part_ stays empty and
  // the destructor removes nothing.
  if (kalvera::Result<void> opened = file_.Open("params save", path + ".part"); !opened) return opened;
  path_ = path;
  part_ = path + ".part";
  return {};
}

kalvera::Result<void> ParameterFileWriter::Commit(const ParameterSet& set) {
  if (kalvera::Result<void> written = file_.Write(ParameterText(set)); !written) return written;
  // Closed before the rename, so a write error that shows only on closing still leaves the earlier
  // file in place.
  if (kalvera::Result<void> closed = file_.Close(); !closed) return closed;
  std::error_code failed;
  std::filesystem::rename(std::filesystem::u8path(part_), std::filesystem::u8path(path_), failed);
  if (failed) return Unexpected("params save " + path_ + ": cannot be written: " + failed.message());
  // Tells the destructor there is nothing to remove. The failure returns above leave part_ set, so
  // the incomplete file is deleted.
  part_.clear();
  return {};
}

}  // namespace bench
