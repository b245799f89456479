/*
 * Turns the JSON configuration into a GatewayConfig and gathers the errors it finds instead of
 * stopping at the first. LoadGatewayConfig reads the file; ParseGatewayConfig walks the top-level
 * keys and hands each section to its own function. They report through one shared Reader, whose
 * value helpers record an error and return nullopt, so that reading goes on. CheckAcross comes
 * last, because it compares sections with each other. The caller's object is replaced only when no
 * error was recorded, and SameSection later tells a reload which services' settings differ.
 */
#include "GatewayConfig.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "ConfigFile.h"
#include "GatewayModbus.h"
#include "JsonPaths.h"
#include "ModbusUnits.h"
#include "SmallFile.h"
#include "TagAddress.h"
#include "TransportSettings.h"

namespace gateway {

namespace {

using nlohmann::json;

// Line names become topic levels and metric labels: short, and safe in both.
constexpr size_t kMaxLineName = 32;
// A day. In milliseconds that is 86,400,000, which still fits the int of every_ms.
constexpr int kMaxEverySeconds = 86400;
constexpr int kMaxHeartbeatSeconds = 86400;
constexpr int kMaxStatusEverySeconds = 86400;
constexpr int kMaxDecimals = 9;
// ReadMqtt's error text spells this number out, so the two change together.
constexpr size_t kMaxClientId = 64;
// A certificate authority's, a client certificate's or its key's file; the system's whole bundle
// is a few hundred kilobytes.
constexpr size_t kMaxTlsFileBytes = 4 * 1024 * 1024;
constexpr int kMaxKeptFiles = 100000;
// Members checks a member with this key and leaves it out, so no section function meets it as an
// unknown key.
constexpr const char* kComment = "//";

// Collects the errors of one file, each "FILE: PATH: reason".
class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  // For example "gw.json: lines[0].name: expected a non-empty text".
  void Error(const std::string& where, const std::string& why) { errors_.push_back(file_ + ": " + where + ": " + why); }
  // An error that already begins with its path.
  void Error(const std::string& where_and_why) { errors_.push_back(file_ + ": " + where_and_why); }
  // `known` is written by hand at each call and has to follow the keys that the caller's chain of
  // comparisons accepts.
  void Unknown(const std::string& where, const char* known) {
    Error(where, std::string("unknown key (known: ") + known + ")");
  }

  const std::string& File() const { return file_; }
  // Empties the list, so Count has to be asked before this.
  std::vector<std::string> Take() { return std::move(errors_); }
  size_t Count() const { return errors_.size(); }

  // The members of an object other than comments; none (with an error) when `value` is no
  // object. `where` is the object's path, empty for the document itself.
  std::vector<std::pair<std::string, const json*>> Members(const json& value, const std::string& where) {
    // The pointers lead into `value`, which must outlive the list. The JSON library keeps object
    // keys sorted, not in the file's order, so checks that need two keys belong after a caller's
    // loop.
    std::vector<std::pair<std::string, const json*>> members;
    if (!value.is_object()) {
      Error(where.empty() ? "the document" : where, "expected an object {...}");
      return members;
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == kComment) {
        CheckComment(it.value(), Join(where, kComment));
        continue;
      }
      members.emplace_back(it.key(), &it.value());
    }
    return members;
  }

  // An empty `where` is the document itself, so a top-level key reads "web" and not ".web".
  static std::string Join(const std::string& where, const std::string& key) {
    return where.empty() ? key : where + "." + key;
  }

  std::optional<std::string> Text(const json& value, const std::string& where) {
    // A text of blanks alone counts as empty, but blanks around other characters are kept in the
    // result.
    if (value.is_string() && value.get<std::string>().find_first_not_of(" \t\r\n") != std::string::npos)
      return value.get<std::string>();
    Error(where, "expected a non-empty text");
    return std::nullopt;
  }

  std::optional<bool> Flag(const json& value, const std::string& where) {
    if (value.is_boolean()) return value.get<bool>();
    Error(where, "expected true or false");
    return std::nullopt;
  }

  std::optional<int> Integer(const json& value, const std::string& where, int low, int high) {
    // The JSON library reads 5.0 as a real number, so it is refused here although its value is
    // whole.
    if (!value.is_number_integer()) {
      Error(where, "expected an integer " + std::to_string(low) + ".." + std::to_string(high));
      return std::nullopt;
    }
    // Compared in the wider type, so that 3000000000 is found out of range before the cast to int
    // could change it.
    const long long v = value.get<long long>();
    if (v < low || v > high) {
      Error(where, std::to_string(v) + " is outside " + std::to_string(low) + ".." + std::to_string(high));
      return std::nullopt;
    }
    return static_cast<int>(v);
  }

  // A finite number; `why` describes what is expected.
  std::optional<double> Number(const json& value, const std::string& where, const std::string& why) {
    if (value.is_number() && std::isfinite(value.get<double>())) return value.get<double>();
    Error(where, "expected " + why);
    return std::nullopt;
  }

  // A file path; a relative one is taken from the configuration file's directory.
  std::optional<std::string> Path(const json& value, const std::string& where) {
    const std::optional<std::string> text = Text(value, where);
    if (!text) return std::nullopt;
    const std::filesystem::path path = std::filesystem::u8path(*text);
    // An absolute path is returned as written. With the configuration at /etc/gw/gw.json, "ca.pem"
    // becomes /etc/gw/ca.pem, whatever the working directory is.
    if (path.is_absolute()) return *text;
    return (std::filesystem::u8path(file_).parent_path() / path).u8string();
  }

 private:
  void CheckComment(const json& value, const std::string& where) {
    // An empty list passes; a list with one member that is no text fails as a whole.
    bool texts = value.is_string() || value.is_array();
    if (value.is_array()) {
      for (const json& line : value) texts = texts && line.is_string();
    }
    if (!texts) Error(where, "a comment is a text or a list of texts");
  }

  std::string file_;
  std::vector<std::string> errors_;
};

// A file the service must be able to open; the reason when it cannot.
kalvera::Result<void> Readable(const std::string& path) {
  // Cleared first, because fopen need not set it on failure and an older error would then be
  // reported as the reason.
  errno = 0;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    return kalvera::Unexpected(path + ": cannot be read" +
                               (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
  }
  std::fclose(file);
  return {};
}

// A token or password: the first line of its file, not empty.
std::optional<std::string> Secret(Reader& r, const std::string& path, const std::string& where) {
  const kalvera::Result<std::string> secret = bench::ReadPasswordFile(path);
  if (!secret) {
    r.Error(where, secret.Error());
    return std::nullopt;
  }
  // An empty password would look like none at all to ReadMqtt's later check, so an empty first
  // line is an error.
  if (secret->empty()) {
    r.Error(where, path + ": its first line is empty");
    return std::nullopt;
  }
  return *secret;
}

// The address a "listen" member gives; none, and the error reported, when it is none.
std::optional<bench::ListenAddress> ReadListen(Reader& r, const json& value, const std::string& where) {
  const std::optional<std::string> text = r.Text(value, where);
  if (!text) return std::nullopt;
  const kalvera::Result<bench::ListenAddress> parsed = bench::ParseListenAddress(*text);
  if (!parsed) {
    r.Error(where, parsed.Error());
    return std::nullopt;
  }
  return *parsed;
}

bool IsLineName(const std::string& name) {
  if (name.empty() || name.size() > kMaxLineName) return false;
  // Read as unsigned char, because std::isalnum is undefined for the negative values that bytes
  // above 127 have where char is signed.
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

// Accepts the short form, a bare address, or an object with options. After an error it still
// returns a tag, with an empty address when none could be read, so that ReadTags can go on to the
// next entry.
TagOptions ReadTag(Reader& r, const json& value, const std::string& where) {
  TagOptions tag;
  if (value.is_string()) {
    if (std::optional<std::string> address = r.Text(value, where)) tag.address = *address;
    return tag;
  }
  if (!value.is_object()) {
    r.Error(where, "expected a tag address or {\"address\": ..., ...}");
    return tag;
  }
  // Records that the key is there, not that its value was good: a bad address is reported once and
  // not called missing as well.
  bool addressed = false;
  for (const auto& [key, member] : r.Members(value, where)) {
    const std::string at = where + "." + key;
    const json& v = *member;
    if (key == "address") {
      addressed = true;
      if (std::optional<std::string> address = r.Text(v, at)) tag.address = *address;
    } else if (key == "name") {
      if (std::optional<std::string> name = r.Text(v, at)) tag.name = *name;
    } else if (key == "unit") {
      if (std::optional<std::string> unit = r.Text(v, at)) tag.unit = *unit;
    } else if (key == "scale") {
      const std::optional<double> scale = r.Number(v, at, "a number other than 0");
      // When `scale` is empty, Number has already reported it, so zero is the one case left to
      // refuse.
      if (scale && *scale == 0) r.Error(at, "expected a number other than 0");
      else if (scale) tag.scale = *scale;
    } else if (key == "offset") {
      if (std::optional<double> offset = r.Number(v, at, "a number")) tag.offset = *offset;
    } else if (key == "decimals") {
      // A refused value leaves this empty, the same as a tag without the key.
      tag.decimals = r.Integer(v, at, 0, kMaxDecimals);
    } else if (key == "deadband") {
      const std::optional<double> deadband = r.Number(v, at, "a number of at least 0");
      if (deadband && *deadband < 0) r.Error(at, "expected a number of at least 0");
      else tag.deadband = deadband;
    } else if (key == "every") {
      const std::string why = "a number of seconds above 0 and at most " + std::to_string(kMaxEverySeconds);
      const std::optional<double> every = r.Number(v, at, why);
      // 0.25 becomes 250 ms. Below 1 ms is refused: 0.0004 would round to 0, which ReadTags stores
      // for a tag that has no period of its own.
      if (every && (*every * 1000 < 1 || *every > kMaxEverySeconds)) r.Error(at, "expected " + why);
      else if (every) tag.every_ms = static_cast<int>(std::lround(*every * 1000));
    } else {
      r.Unknown(at, "address, name, unit, scale, offset, decimals, deadband, every");
    }
  }
  if (!addressed) r.Error(where, "has no \"address\"");
  // A link tag is answered from the link's state, never read: it has no value to present.
  if (bench::IsLinkTag(tag.address)) {
    // Asks the JSON and not `tag`, where a scale or offset that equals the default would leave no
    // trace.
    for (const char* key : {"unit", "scale", "offset", "decimals", "deadband", "every"}) {
      if (value.contains(key)) r.Error(where + "." + key, "does nothing for the link tag " + tag.address);
    }
  }
  return tag;
}

void ReadTags(Reader& r, const json& value, const std::string& where, LineConfig* line) {
  if (!value.is_array()) {
    r.Error(where, "expected a list of tags");
    return;
  }
  // Tested before any entry is read, which also limits the comparison of each tag with those
  // before it.
  if (value.size() > bench::kMaxTags) {
    r.Error(where, bench::TooManyTags(value.size()));
    return;
  }
  for (size_t i = 0; i < value.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    TagOptions tag = ReadTag(r, value[i], at);
    // SameTag decides, not equal text. A tag without an address has been reported already and is
    // not compared.
    for (size_t before = 0; before < line->tags.size() && !tag.address.empty(); ++before) {
      if (!bench::SameTag(line->tags[before].address, tag.address)) continue;
      r.Error(at, tag.address + " is the tag of " + where + "[" + std::to_string(before) + "] as well");
      break;
    }
    // With a tag list in the file, settings.tags, tag_every_ms and line->tags run in parallel: one
    // index is one tag in all three. The address is copied before `tag` is moved from.
    line->settings.tags.push_back(tag.address);
    line->settings.tag_every_ms.push_back(tag.every_ms.value_or(0));
    line->tags.push_back(std::move(tag));
  }
}

// The whole line object; the channel keys are the bench host's own.
LineConfig ReadLine(Reader& r, const json& value, const std::string& where, const std::vector<std::string>& registers) {
  LineConfig line;
  line.where = where;
  // Gateway::Apply compares this with the running line's source and restarts the line when they
  // differ.
  line.source = WithoutComments(value);
  // `named` means the key is there. The other two mean that its value was applied too, so the
  // checks below also ask value.contains, to tell a missing key from one whose error is already
  // recorded.
  bool named = false, transported = false, devices = false;
  for (const auto& [key, member] : r.Members(value, where)) {
    const std::string at = where + "." + key;
    if (key == "name") {
      named = true;
      const std::optional<std::string> name = r.Text(*member, at);
      // The 32 in the text is kMaxLineName written out; the two change together.
      if (name && !IsLineName(*name)) r.Error(at, "'" + *name + "' is not 1 to 32 letters, digits, '-' or '_'");
      else if (name) line.name = *name;
    } else if (key == "tags") {
      ReadTags(r, *member, at, &line);
    } else {
      // Three outcomes: an error, whose text already begins with its path; true for a key it
      // applied; false for a key it does not know.
      const kalvera::Result<bool> applied = bench::ApplyChannelKey(key, *member, at, r.File(), &line.settings);
      if (!applied) {
        r.Error(applied.Error());
      } else if (*applied) {
        transported = transported || key == "transport";
        devices = devices || key == "devices";
      } else {
        r.Unknown(at,
                  "name, transport, devices, tags, timeout, interval, readRetry, writeRetry, lostAfter, scanMs, "
                  "traceDir, traceMaxSize");
      }
    }
  }
  // Members has reported this; the missing keys would add nothing.
  if (!value.is_object()) return line;
  if (!named) r.Error(where, "has no \"name\"");
  if (!transported && !value.contains("transport")) r.Error(where, "has no \"transport\"");
  if (transported) {
    const kalvera::Result<transport::Settings> parsed = transport::ParseSettings(line.settings.transport);
    if (!parsed) r.Error(where + ".transport", parsed.Error());
  }
  if (devices && line.settings.devices.empty()) r.Error(where + ".devices", "expected at least one device");
  if (!devices && !value.contains("devices")) r.Error(where, "has no \"devices\"");
  // Without "tags" the line polls the default tags of its devices. An empty list is an error, so
  // that it is not mistaken for that. A value that is no list was reported by ReadTags.
  if (line.settings.tags.empty() && !value.contains("tags"))
    line.settings.tags = bench::DefaultTags(line.settings.devices, registers);
  else if (line.settings.tags.empty() && value.contains("tags") && value["tags"].is_array())
    r.Error(where + ".tags", "expected at least one tag (leave \"tags\" out to poll every register)");
  // Default tags get options too, with nothing but the address set, so that line.tags matches
  // settings.tags.
  if (line.tags.empty()) {
    for (const std::string& address : line.settings.tags) {
      TagOptions tag;
      tag.address = address;
      line.tags.push_back(tag);
    }
  }
  return line;
}

// The port a transport occupies: a serial device by the file it names (links followed), a
// TCP endpoint by host and port.
std::string PortOf(const std::string& transport_text) {
  // Empty for a transport that does not parse. ReadLines then skips the port comparison, as
  // ReadLine has already reported the error.
  const kalvera::Result<transport::Settings> read = transport::ParseSettings(transport_text);
  if (!read) return std::string();
  const transport::Settings& parsed = *read;
  if (parsed.kind == transport::Kind::Tcp) {
    std::string host = parsed.host;
    // Host names do not differ by case: host PLC with port 502 gives "tcp plc:502". Nothing is
    // resolved, so a name and its numeric address count as two ports.
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "tcp " + host + ":" + std::to_string(parsed.port);
  }
  std::error_code failed;
  // The weak form accepts a path that does not exist, such as an adapter not plugged in yet. If it
  // fails all the same, the device is compared as written.
  const std::filesystem::path device =
      std::filesystem::weakly_canonical(std::filesystem::u8path(parsed.serial.device), failed);
  return failed ? parsed.serial.device : device.u8string();
}

void ReadLines(Reader& r, const json& value, const std::vector<std::string>& registers,
               std::vector<LineConfig>* lines) {
  if (!value.is_array()) {
    r.Error("lines", "expected a list of lines");
    return;
  }
  if (value.empty()) r.Error("lines", "expected at least one line");
  // Each maps a name or port to the path of the line that had it first, so that the error can
  // point at both places.
  std::map<std::string, std::string> names, ports;
  for (size_t i = 0; i < value.size(); ++i) {
    LineConfig line = ReadLine(r, value[i], "lines[" + std::to_string(i) + "]", registers);
    if (!line.name.empty()) {
      const auto [first, fresh] = names.emplace(line.name, line.where);
      if (!fresh) r.Error(line.where + ".name", "'" + line.name + "' is the name of " + first->second + " as well");
    }
    const std::string port = PortOf(line.settings.transport);
    if (!port.empty()) {
      const auto [first, fresh] = ports.emplace(port, line.where);
      if (!fresh)
        r.Error(line.where + ".transport",
                "'" + line.settings.transport + "' is the port of " + first->second + " as well: one line per port");
    }
    // Added even after errors, so that a line's index here is its place in the file, which
    // CheckUnits uses to number units.
    lines->push_back(std::move(line));
  }
}

// A list of non-empty texts.
std::vector<std::string> ReadTexts(Reader& r, const json& value, const std::string& where) {
  std::vector<std::string> texts;
  if (!value.is_array()) {
    r.Error(where, "expected a list of texts");
    return texts;
  }
  for (size_t i = 0; i < value.size(); ++i) {
    // A refused entry is left out of the result; its error keeps the configuration from being
    // used.
    if (std::optional<std::string> text = r.Text(value[i], where + "[" + std::to_string(i) + "]"))
      texts.push_back(*text);
  }
  return texts;
}

WebConfig ReadWeb(Reader& r, const json& value) {
  WebConfig web;
  web.source = WithoutComments(value);
  // Set by the key alone, so a listen text that does not parse is not reported as missing too.
  bool listening = false;
  for (const auto& [key, member] : r.Members(value, "web")) {
    const std::string at = "web." + key;
    if (key == "names") {
      web.names = ReadTexts(r, *member, at);
    } else if (key == "listen") {
      listening = true;
      if (const auto listen = ReadListen(r, *member, at)) web.listen = *listen;
    } else if (key == "tokenFile") {
      if (const std::optional<std::string> path = r.Path(*member, at)) {
        // Kept even when the secret cannot be read, so that the check after the loop does not ask
        // for a "tokenFile" that is there.
        web.token_file = *path;
        if (std::optional<std::string> token = Secret(r, *path, at)) web.token = *token;
      }
    } else if (key == "allowWrites") {
      // A value that is not true or false leaves writes off.
      web.allow_writes = r.Flag(*member, at).value_or(false);
    } else {
      r.Unknown(at, "listen, names, tokenFile, allowWrites");
    }
  }
  if (value.is_object() && !listening) r.Error("web", "has no \"listen\"");
  // Tested after the loop, when both keys have been seen: "localhost" passes without a token, a
  // host open to the network does not.
  if (listening && web.token_file.empty() && !bench::IsLoopbackHost(web.listen.host))
    r.Error("web.listen", web.listen.host + ": listening beyond this machine needs \"tokenFile\"");
  return web;
}

// Reads each key by itself, then checks the combinations after the loop: TLS files need a TLS url,
// certificate and key come as a pair, and a password needs a user and, beyond this machine, TLS.
MqttConfig ReadMqtt(Reader& r, const json& value) {
  MqttConfig mqtt;
  mqtt.source = WithoutComments(value);
  bool located = false;
  for (const auto& [key, member] : r.Members(value, "mqtt")) {
    const std::string at = "mqtt." + key;
    const json& v = *member;
    if (key == "url") {
      located = true;
      if (const std::optional<std::string> url = r.Text(v, at)) {
        mqtt.url = *url;
        const kalvera::Result<bench::BrokerUrl> broker = bench::ParseBrokerUrl(*url);
        if (broker) {
          mqtt.broker = *broker;
        } else {
          r.Error(at, broker.Error());
        }
      }
    } else if (key == "prefix") {
      const std::optional<std::string> prefix = r.Text(v, at);
      // A default Result<void> is a success. It stands in when Text has already reported the
      // value, so that one mistake gives one error.
      const kalvera::Result<void> fits = prefix ? bench::CheckTopicPrefix(*prefix) : kalvera::Result<void>();
      if (!fits) r.Error(at, fits.Error());
      else if (prefix) mqtt.prefix = *prefix;
    } else if (key == "clientId") {
      const std::optional<std::string> id = r.Text(v, at);
      bool printable = id && id->size() <= kMaxClientId;
      // Leaves out the space and control characters below 0x21, DEL at 0x7f and the bytes of
      // non-ASCII UTF-8. Text has already refused an empty id, so the lower limit of 1 holds.
      for (unsigned char c : id.value_or("")) printable = printable && c > 0x20 && c < 0x7f;
      if (id && !printable) r.Error(at, "expected 1 to 64 printable ASCII characters without spaces");
      else if (id) mqtt.client_id = *id;
    } else if (key == "caFile" || key == "certFile" || key == "keyFile") {
      // Refers to the member that belongs to the key, so that the three files share the code
      // below.
      std::string& file = key == "caFile" ? mqtt.ca_file : key == "certFile" ? mqtt.cert_file : mqtt.key_file;
      const std::optional<std::string> path = r.Path(v, at);
      const kalvera::Result<void> readable = path ? Readable(*path) : kalvera::Result<void>();
      if (!readable) {
        r.Error(at, readable.Error());
      } else if (path) {
        // Read whole, up to kMaxTlsFileBytes, because the contents are needed and not just the
        // proof that the file opens.
        const kalvera::Result<std::string> contents = bench::ReadSmallFile(*path, kMaxTlsFileBytes);
        if (!contents) {
          r.Error(at, contents.Error());
        } else {
          file = *path;
          // The contents are kept for SameSection, which so notices a renewed certificate under an
          // unchanged path. As keys come sorted, the files are joined in the same order wherever
          // they stand in the section.
          mqtt.tls_files += *contents;
        }
      }
    } else if (key == "user") {
      mqtt.user = r.Text(v, at).value_or("");
    } else if (key == "passwordFile") {
      if (const std::optional<std::string> path = r.Path(v, at)) {
        mqtt.password_file = *path;
        if (std::optional<std::string> password = Secret(r, *path, at)) mqtt.password = *password;
      }
    } else if (key == "allowWrites") {
      mqtt.allow_writes = r.Flag(v, at).value_or(false);
    } else if (key == "discovery") {
      mqtt.discovery = r.Flag(v, at).value_or(false);
    } else if (key == "heartbeatSeconds") {
      mqtt.heartbeat_seconds = r.Integer(v, at, 0, kMaxHeartbeatSeconds).value_or(0);
    } else {
      r.Unknown(at,
                "url, prefix, clientId, caFile, certFile, keyFile, user, passwordFile, allowWrites, discovery, "
                "heartbeatSeconds");
    }
  }
  if (!value.is_object()) return mqtt;
  if (!located) r.Error("mqtt", "has no \"url\"");
  const bool tls = mqtt.broker.tls;
  for (const char* key : {"caFile", "certFile", "keyFile"}) {
    // Without a url the missing url is the error to report, so this check is left out.
    if (located && !tls && value.contains(key)) r.Error(std::string("mqtt.") + key, "needs an mqtts:// url");
  }
  // Unequal means exactly one of the two is given; the error goes to that one.
  if (value.contains("certFile") != value.contains("keyFile"))
    r.Error(value.contains("certFile") ? "mqtt.certFile" : "mqtt.keyFile",
            "a client certificate needs both certFile and keyFile");
  if (value.contains("passwordFile") && !value.contains("user")) r.Error("mqtt.passwordFile", "needs \"user\"");
  // The password is non-empty only when Secret has read it. Without TLS it would cross the network
  // in the clear, so that is allowed to a loopback broker alone.
  if (!mqtt.password.empty() && located && !tls && !bench::IsLoopbackHost(mqtt.broker.host))
    r.Error("mqtt.passwordFile", "the password goes to another machine only over an mqtts:// url");
  return mqtt;
}

// A field that is missing or refused ends as a value no valid entry has: an empty line, slot -1 or
// unit 0. CheckUnits passes over entries with such a mark.
ModbusUnitEntry ReadUnitEntry(Reader& r, const json& value, const std::string& where) {
  ModbusUnitEntry entry;
  bool line = false, slot = false, unit = false;
  for (const auto& [key, member] : r.Members(value, where)) {
    const std::string at = where + "." + key;
    if (key == "line") {
      line = true;
      entry.line = r.Text(*member, at).value_or("");
    } else if (key == "slot") {
      slot = true;
      entry.slot = r.Integer(*member, at, 0, 255).value_or(-1);
    } else if (key == "unit") {
      unit = true;
      entry.unit = r.Integer(*member, at, bench::kFirstUnit, bench::kLastUnit).value_or(0);
    } else {
      r.Unknown(at, "line, slot, unit");
    }
  }
  // The flags tell whether a key was there, so a key with a bad value is not called missing as
  // well.
  for (const auto& [given, key] : {std::pair<bool, const char*>{line, "line"}, {slot, "slot"}, {unit, "unit"}}) {
    if (value.is_object() && !given) r.Error(where, std::string("has no \"") + key + "\"");
  }
  return entry;
}

ModbusConfig ReadModbus(Reader& r, const json& value) {
  ModbusConfig modbus;
  modbus.source = WithoutComments(value);
  for (const auto& [key, member] : r.Members(value, "modbus")) {
    const std::string at = "modbus." + key;
    if (key == "listen") {
      if (const auto listen = ReadListen(r, *member, at)) modbus.listen = *listen;
    } else if (key == "allowWrites") {
      modbus.allow_writes = r.Flag(*member, at).value_or(false);
    } else if (key == "writers") {
      const std::vector<std::string> writers = ReadTexts(r, *member, at);
      for (size_t i = 0; i < writers.size(); ++i) {
        const std::string canonical = WriterAddress(writers[i]);
        // An empty result means no IP address. Otherwise the form WriterAddress returns is stored,
        // not the text as written.
        if (canonical.empty()) r.Error(at + "[" + std::to_string(i) + "]", "'" + writers[i] + "' is not an IP address");
        else modbus.writers.push_back(canonical);
      }
    } else if (key == "units") {
      if (!member->is_array()) {
        r.Error(at, "expected a list of {\"line\", \"slot\", \"unit\"}");
        // Goes on with the section's next key, not with a list entry.
        continue;
      }
      for (size_t i = 0; i < member->size(); ++i)
        modbus.units.push_back(ReadUnitEntry(r, (*member)[i], at + "[" + std::to_string(i) + "]"));
    } else {
      r.Unknown(at, "listen, allowWrites, writers, units");
    }
  }
  // Tested after the loop, when allow_writes has its final value. A list of writers without writes
  // would suggest a permission that is not in force.
  if (value.is_object() && value.contains("writers") && !modbus.allow_writes)
    r.Error("modbus.writers", "does nothing without \"allowWrites\": true");
  return modbus;
}

// Every device served gets one unit, and no unit is given twice: from the map, whose entries
// name polled devices, or by the line's place x 32 + slot.
void CheckUnits(Reader& r, const ModbusConfig& modbus, const std::vector<LineConfig>& lines) {
  std::map<int, std::string> units;  // unit -> the device that has it
  std::set<std::pair<std::string, int>> devices;
  // emplace leaves an existing entry alone, so `first` is the device that took the unit earlier
  // and the error can name it.
  auto take = [&](int unit, const std::string& device, const std::string& where) {
    const auto [first, fresh] = units.emplace(unit, device);
    if (!fresh) r.Error(where, "unit " + std::to_string(unit) + " is given to " + first->second + " as well");
  };
  // An empty "units" list counts as no map.
  if (modbus.units.empty()) {
    for (size_t i = 0; i < lines.size(); ++i) {
      for (const bench::DeviceSetting& d : lines[i].settings.devices) {
        // With 32 units per line, slot 3 of the second line gets 1 x 32 + 3 = 35. Lines far down
        // the file can pass kLastUnit and then need the map.
        const int unit = static_cast<int>(i) * bench::kUnitsPerLine + d.slot;
        const std::string device = "line " + lines[i].name + " slot " + std::to_string(d.slot);
        if (unit < bench::kFirstUnit || unit > bench::kLastUnit)
          r.Error("modbus", device + " would be unit " + std::to_string(unit) + ", outside " +
                                std::to_string(bench::kFirstUnit) + ".." + std::to_string(bench::kLastUnit) +
                                ": give the devices their units in \"units\"");
        else take(unit, device, "modbus");
      }
    }
    return;
  }
  // With a map, a polled device that it leaves out is no error here.
  for (size_t i = 0; i < modbus.units.size(); ++i) {
    const ModbusUnitEntry& e = modbus.units[i];
    const std::string at = "modbus.units[" + std::to_string(i) + "]";
    if (e.line.empty() || e.slot < 0 || e.unit == 0) continue;  // said already
    const auto line = std::find_if(lines.begin(), lines.end(), [&e](const LineConfig& l) { return l.name == e.line; });
    if (line == lines.end()) {
      r.Error(at + ".line", "'" + e.line + "' is not the name of a line");
      continue;
    }
    const std::vector<bench::DeviceSetting>& polled = line->settings.devices;
    if (std::none_of(polled.begin(), polled.end(), [&e](const bench::DeviceSetting& d) { return d.slot == e.slot; })) {
      r.Error(at + ".slot", "line " + e.line + " polls no device in slot " + std::to_string(e.slot));
      continue;
    }
    const std::string device = "line " + e.line + " slot " + std::to_string(e.slot);
    // One device in two entries is an error even when the units differ. The second entry's unit is
    // then not taken, so it causes no further conflict.
    if (!devices.emplace(e.line, e.slot).second) {
      r.Error(at, device + " is given a unit twice");
      continue;
    }
    take(e.unit, device, at + ".unit");
  }
}

MetricsConfig ReadMetrics(Reader& r, const json& value) {
  MetricsConfig metrics;
  for (const auto& [key, member] : r.Members(value, "metrics")) {
    const std::string at = "metrics." + key;
    if (key == "enabled") {
      metrics.enabled = r.Flag(*member, at).value_or(false);
    } else if (key == "listen") {
      // Optional: without it CheckAcross asks for a web section to serve the metrics.
      if (const auto listen = ReadListen(r, *member, at)) metrics.listen = *listen;
    } else {
      r.Unknown(at, "enabled, listen");
    }
  }
  return metrics;
}

RecorderConfig ReadRecorder(Reader& r, const json& value) {
  RecorderConfig recorder;
  bool placed = false;
  for (const auto& [key, member] : r.Members(value, "recorder")) {
    const std::string at = "recorder." + key;
    if (key == "format") {
      const std::optional<std::string> format = r.Text(*member, at);
      if (format && *format != "csv" && *format != "jsonl") r.Error(at, "'" + *format + "' is not csv or jsonl");
      else if (format)
        recorder.format = *format == "csv" ? RecorderConfig::Format::kCsv : RecorderConfig::Format::kJsonl;
    } else if (key == "directory") {
      placed = true;
      // `placed` is set even when the path is refused, so that the directory is not reported as
      // missing too.
      recorder.directory = r.Path(*member, at).value_or("");
    } else if (key == "rotate") {
      const std::optional<std::string> rotate = r.Text(*member, at);
      if (rotate && *rotate != "daily" && *rotate != "size") r.Error(at, "'" + *rotate + "' is not daily or size");
      else if (rotate)
        recorder.rotate = *rotate == "daily" ? RecorderConfig::Rotate::kDaily : RecorderConfig::Rotate::kSize;
    } else if (key == "maxSize") {
      const std::string why = "a number of megabytes " + bench::MegabyteRange();
      const std::optional<double> size = r.Number(*member, at, why);
      // The limits are those of the bench host's trace files, and the text of MegabyteRange is
      // shown for them.
      if (size && (*size < bench::kMinTraceMegabytes || *size > bench::kMaxTraceMegabytes))
        r.Error(at, "expected " + why);
      else if (size) recorder.max_size_mb = *size;
    } else if (key == "keep") {
      // A refused value leaves the default in place.
      recorder.keep = r.Integer(*member, at, 1, kMaxKeptFiles).value_or(recorder.keep);
    } else {
      r.Unknown(at, "format, directory, rotate, maxSize, keep");
    }
  }
  if (!value.is_object()) return recorder;
  if (!placed) r.Error("recorder", "has no \"directory\"");
  // "maxSize" sorts before "rotate", so the loop has not seen the rotation yet when it reads the
  // size; the two are compared here.
  if (value.contains("maxSize") && recorder.rotate != RecorderConfig::Rotate::kSize)
    r.Error("recorder.maxSize", "needs \"rotate\": \"size\"");
  return recorder;
}

// What no single section shows: the Modbus units fit the lines' devices; the metrics need a
// listener of their own or the web view's.
void CheckAcross(Reader& r, const GatewayConfig& c) {
  if (c.modbus) CheckUnits(r, *c.modbus, c.lines);
  // Metrics that are switched off need no listener, so theirs is not checked further.
  if (!c.metrics || !c.metrics->enabled) return;
  if (!c.metrics->listen && !c.web) r.Error("metrics", "needs \"listen\", or a \"web\" section to serve /metrics on");
  // Two listeners with port 0 do not collide, since the system picks a port for each. Hosts are
  // compared as text.
  if (c.metrics->listen && c.web && c.metrics->listen->port != 0 && c.metrics->listen->port == c.web->listen.port &&
      c.metrics->listen->host == c.web->listen.host)
    r.Error("metrics.listen", "is where the web view listens: leave it out to serve /metrics there");
}

}  // namespace

std::vector<std::string> ParseGatewayConfig(const std::string& text, const std::string& file,
                                            const std::vector<std::string>& registers, GatewayConfig* config) {
  Reader r(file);
  // Without a parsed document there is nothing to walk, so this is the one error that ends the
  // work at once.
  const kalvera::Result<json> parsed_doc = ParseJsonWithoutRepeats(text);
  if (!parsed_doc) {
    r.Error(parsed_doc.Error());
    return r.Take();
  }
  const json& doc = *parsed_doc;
  // Filled apart from *config, so that a file with errors leaves the caller's configuration as it
  // was.
  GatewayConfig parsed;
  bool lined = false;
  for (const auto& [key, member] : r.Members(doc, "")) {
    if (key == "lines") {
      lined = true;
      ReadLines(r, *member, registers, &parsed.lines);
    } else if (key == "web") {
      parsed.web = ReadWeb(r, *member);
    } else if (key == "mqtt") {
      parsed.mqtt = ReadMqtt(r, *member);
    } else if (key == "modbus") {
      parsed.modbus = ReadModbus(r, *member);
    } else if (key == "metrics") {
      parsed.metrics = ReadMetrics(r, *member);
    } else if (key == "recorder") {
      parsed.recorder = ReadRecorder(r, *member);
    } else if (key == "statusEvery") {
      parsed.status_every_s = r.Integer(*member, key, 0, kMaxStatusEverySeconds).value_or(0);
    } else if (key == "$schema") {
      // Checked to be a text and otherwise ignored.
      r.Text(*member, key);
    } else {
      r.Unknown(key, "lines, web, mqtt, modbus, metrics, recorder, statusEvery, $schema");
    }
  }
  if (doc.is_object() && !lined) r.Error("the document", "has no \"lines\"");
  // Runs even when sections had errors, so that one run can report these conflicts too.
  CheckAcross(r, parsed);
  // Before Take, which empties the list that Count looks at.
  if (r.Count() == 0) *config = std::move(parsed);
  return r.Take();
}

// The token is compared as well, because the source holds just its file's path: a new token in the
// same file would go unnoticed. Two absent sections are the same.
bool SameSection(const std::optional<WebConfig>& a, const std::optional<WebConfig>& b) {
  return a.has_value() == b.has_value() && (!a || (a->source == b->source && a->token == b->token));
}

// Password and TLS contents count too, as their files can change while the section's text does
// not.
bool SameSection(const std::optional<MqttConfig>& a, const std::optional<MqttConfig>& b) {
  return a.has_value() == b.has_value() &&
         (!a || (a->source == b->source && a->password == b->password && a->tls_files == b->tls_files));
}

// This section names no files, so its source says it all.
bool SameSection(const std::optional<ModbusConfig>& a, const std::optional<ModbusConfig>& b) {
  return a.has_value() == b.has_value() && (!a || a->source == b->source);
}

std::vector<std::string> LoadGatewayConfig(const std::string& path, const std::vector<std::string>& registers,
                                           GatewayConfig* config) {
  const kalvera::Result<std::string> text = bench::ReadSmallFile(path, bench::kMaxConfigBytes);
  // Returned as ReadSmallFile words it, without the prefix a Reader adds; *config is not touched.
  if (!text) return {text.Error()};
  return ParseGatewayConfig(*text, path, registers, config);
}

}  // namespace gateway
