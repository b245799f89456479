/*
 * Lays the channel settings of a JSON document over an existing Settings, either completely or not
 * at all. One helper per kind of value checks type and range and throws BadValue with the key's
 * path. ParseConfigText and ApplyChannelKey catch it and turn it into a failure text, so the
 * exception never leaves this code. Both work on a copy of the caller's settings and assign it
 * back only after success. ApplyKey holds the one list of keys that both share.
 */
#include "ConfigFile.h"

#include <nlohmann/json.hpp>

#include "SmallFile.h"

namespace bench {

namespace {

using nlohmann::json;

// A configuration value that is not what its key needs; `where` is the key path.
struct BadValue {
  // For example "devices[1].slot" for the second entry's slot.
  std::string where;
  std::string why;
};

// A 5.0 or a quoted "5" is no integer here. The value is read as 64 bits before the range check,
// so 4294967301 is refused and not narrowed to 5.
int Integer(const json& value, const std::string& where, int low, int high) {
  if (!value.is_number_integer())
    throw BadValue{where, "expected an integer " + std::to_string(low) + ".." + std::to_string(high)};
  const long long v = value.get<long long>();
  if (v < low || v > high)
    throw BadValue{where, std::to_string(v) + " is outside " + std::to_string(low) + ".." + std::to_string(high)};
  return static_cast<int>(v);
}

// The type test must come first, since get<std::string> throws the library's own exception on
// another type, which no caller here catches. The text is returned untrimmed.
std::string Text(const json& value, const std::string& where) {
  if (!value.is_string() || value.get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos)
    throw BadValue{where, "expected a non-empty text"};
  return value.get<std::string>();
}

std::vector<DeviceSetting> Devices(const json& value, const std::string& path) {
  if (!value.is_array()) throw BadValue{path, "expected a list of {\"slot\": n, \"address\": n}"};
  std::vector<DeviceSetting> devices;
  for (size_t i = 0; i < value.size(); ++i) {
    const std::string where = path + "[" + std::to_string(i) + "]";
    const json& item = value[i];
    // With both keys present, a size other than 2 means an extra key, so a misspelt or unknown one
    // in an entry is refused too.
    if (!item.is_object() || !item.contains("slot") || !item.contains("address") || item.size() != 2)
      throw BadValue{where, "expected {\"slot\": n, \"address\": n}"};
    devices.push_back({Integer(item["slot"], where + ".slot", 0, kMaxSlot),
                       Integer(item["address"], where + ".address", 0, kMaxAddress)});
  }
  // Runs once the list is complete, so its reason is reported at the list's path and not at one
  // entry.
  if (const kalvera::Result<void> checked = CheckDevices(devices); !checked) throw BadValue{path, checked.Error()};
  return devices;
}

// The size is tested before any entry is read. Entries only have to be non-blank here; whether a
// tag address is valid is not decided at this point.
std::vector<std::string> Tags(const json& value, const std::string& path) {
  if (!value.is_array()) throw BadValue{path, "expected a list of tag addresses"};
  if (value.size() > kMaxTags) throw BadValue{path, TooManyTags(value.size())};
  std::vector<std::string> tags;
  for (size_t i = 0; i < value.size(); ++i) tags.push_back(Text(value[i], path + "[" + std::to_string(i) + "]"));
  return tags;
}

// A positive number of megabytes, at most `high`.
double Megabytes(const json& value, const std::string& where, double high) {
  if (!value.is_number() || !(value.get<double>() >= kMinTraceMegabytes) || value.get<double>() > high)
    throw BadValue{where, "expected a number of megabytes " + MegabyteRange()};
  return value.get<double>();
}

// A relative directory of the configuration is taken from the file's directory.
std::string FromFileDirectory(const std::string& dir, const std::string& file) {
  // Kept as they are: "/var/logs", "\logs" and anything with a drive letter such as "C:\logs".
  // Otherwise "logs" in "conf/channel.json" becomes "conf/logs", and a file name without a
  // directory leaves it unchanged.
  if (dir.empty() || dir[0] == '/' || dir[0] == '\\' || (dir.size() > 1 && dir[1] == ':')) return dir;
  const size_t slash = file.find_last_of("/\\");
  return slash == std::string::npos ? dir : file.substr(0, slash + 1) + dir;
}

// One key of the channel's settings; false when `key` is none. `where` is the key's path.
bool ApplyKey(const std::string& key, const json& value, const std::string& where, const std::string& file,
              Settings* s) {
  // Each helper throws before its assignment happens, so a refused value leaves its field alone. A
  // list replaces the earlier one and is not appended to it. A new key must also be added to the
  // message in Apply.
  if (key == "transport") s->transport = Text(value, where);
  else if (key == "devices") s->devices = Devices(value, where);
  else if (key == "tags") s->tags = Tags(value, where);
  else if (key == "timeout") s->timeout_ms = Integer(value, where, 1, kMaxTimeoutMs);
  else if (key == "interval") s->interval_ms = Integer(value, where, 0, kMaxIntervalMs);
  else if (key == "readRetry") s->read_retry = Integer(value, where, 0, kMaxRetry);
  else if (key == "writeRetry") s->write_retry = Integer(value, where, 0, kMaxRetry);
  else if (key == "lostAfter") s->lost_after = Integer(value, where, 1, kMaxLostAfter);
  else if (key == "scanMs") s->scan_ms = Integer(value, where, 0, kMaxScanMs);
  else if (key == "traceDir") s->trace_dir = FromFileDirectory(Text(value, where), file);
  else if (key == "traceMaxSize") s->trace_max_mb = Megabytes(value, where, kMaxTraceMegabytes);
  else return false;
  return true;
}

void Apply(const json& doc, const std::string& file, Settings* s) {
  if (!doc.is_object()) throw BadValue{"the document", "expected a JSON object"};
  // An unknown key is an error, so that a typo such as "timout" is reported and does not leave the
  // old value in force unnoticed.
  for (const auto& [key, value] : doc.items()) {
    if (!ApplyKey(key, value, key, file, s))
      throw BadValue{key,
                     "unknown key (known: transport, devices, tags, timeout, interval, readRetry, "
                     "writeRetry, lostAfter, scanMs, traceDir, traceMaxSize)"};
  }
}

}  // namespace

// The parser's message without its "[json.exception.parse_error.101] " prefix.
std::string JsonParserMessage(const nlohmann::json::parse_error& e) {
  std::string message = e.what();
  const size_t end = message.find("] ");
  // Cuts only when the library's prefix opens the message, so a "] " further inside some other
  // text is left alone.
  if (message.rfind("[json.exception.", 0) == 0 && end != std::string::npos) message.erase(0, end + 2);
  return message;
}

kalvera::Result<void> ParseConfigText(const std::string& text, const std::string& name, Settings* settings) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    return Unexpected(name + ": " + JsonParserMessage(e));
  }
  // Starts from the caller's values, so keys the document does not name keep them. When a later
  // key is refused, the ones already applied are dropped with this copy.
  Settings updated = *settings;
  try {
    Apply(doc, name, &updated);
  } catch (const BadValue& bad) {
    return Unexpected(name + ": " + bad.where + ": " + bad.why);
  }
  *settings = updated;
  return {};
}

// Unlike Apply, it answers false for an unknown key, which lets the caller try the key as one of
// its own. The reason does not name `file`, which serves only to resolve traceDir.
kalvera::Result<bool> ApplyChannelKey(const std::string& key, const nlohmann::json& value, const std::string& where,
                                      const std::string& file, Settings* settings) {
  Settings updated = *settings;
  try {
    if (!ApplyKey(key, value, where, file, &updated)) return false;
  } catch (const BadValue& bad) {
    return Unexpected(bad.where + ": " + bad.why);
  }
  *settings = std::move(updated);
  return true;
}

kalvera::Result<void> LoadConfigFile(const std::string& path, Settings* settings) {
  const kalvera::Result<std::string> text = ReadSmallFile(path, kMaxConfigBytes);
  if (!text) return text.Failure();
  // The path serves both as the name that opens the error text and as the base for a relative
  // traceDir.
  return ParseConfigText(*text, path, settings);
}

}  // namespace bench
