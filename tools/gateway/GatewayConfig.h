// The gateway's configuration: one JSON file with the lines it polls and the services around
// them (web view, MQTT, Modbus TCP, metrics, recorder). Every key is checked when the file is read, and
// every error names the key by its path as the file writes it
// ("lines[1].devices[0].address: 300 is outside 0..255"). Unknown keys are errors; a key "//"
// holds a comment (a text or a list of texts) in any object. Times in the names' units:
// `every` and `...Seconds` in seconds, the channel keys as the bench host's file has them.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ListenAddress.h"
#include "MqttSettings.h"
#include "Settings.h"

namespace gateway {

// How a tag is shown and published beside its raw value, which stays as the driver read it.
struct TagOptions {
  std::string address;  // as written, e.g. "PV1:0"
  std::string name;     // a display name; empty: the address
  std::string unit;     // e.g. "°C"
  double scale = 1;     // shown = raw * scale + offset
  double offset = 0;
  std::optional<int> decimals;     // digits after the point when shown; none: as read
  std::optional<double> deadband;  // a change of at most this (in raw units) is not published or recorded
  std::optional<int> every_ms;     // its scan period: read again in the first round this long after; none: every round
};

struct LineConfig {
  std::string name;              // unique among the lines: names the line in logs, topics and labels
  std::string where;             // its path in the file, "lines[1]"
  bench::Settings settings;      // transport, devices, tag addresses, timing, trace
  std::vector<TagOptions> tags;  // one per entry of settings.tags, in its order
  nlohmann::json source;         // the line's object as written, comments left out: what a reload compares
};

// Each service's section keeps its object as written (comments left out) beside what it read,
// and a reload compares that and the secrets its files hold: a service whose section is the
// same goes on as it is.

struct WebConfig {
  bench::ListenAddress listen;
  std::vector<std::string> names;  // further names of this machine that browsers use (Host)
  std::string token_file;          // empty: no token (only on a loopback address)
  std::string token;               // the file's first line; never logged
  bool allow_writes = false;
  nlohmann::json source;
};

struct MqttConfig {
  std::string url;
  bench::BrokerUrl broker;
  std::string prefix = "kalvera";  // each line publishes under PREFIX/LINE
  std::string client_id;           // empty: the broker's choice; else each line's is CLIENTID-LINE
  std::string ca_file, cert_file, key_file;
  std::string user;
  std::string password_file;
  std::string password;   // never logged
  std::string tls_files;  // what the three files hold, so that a reload sees a renewed one
  bool allow_writes = false;
  bool discovery = false;
  int heartbeat_seconds = 0;  // 0: published on change only
  nlohmann::json source;
};

// A device's Modbus unit identifier, given in the file.
struct ModbusUnitEntry {
  std::string line;  // the line's name
  int slot = 0;
  int unit = 0;
};

struct ModbusConfig {
  bench::ListenAddress listen{"127.0.0.1", 1502};
  bool allow_writes = false;
  std::vector<std::string> writers;    // client addresses beyond this machine that may write
  std::vector<ModbusUnitEntry> units;  // empty: the line's place in "lines" (from 0) x 32 + slot
  nlohmann::json source;
};

struct MetricsConfig {
  bool enabled = true;
  std::optional<bench::ListenAddress> listen;  // none: served by the web view at /metrics
};

struct RecorderConfig {
  enum class Format { kCsv, kJsonl };
  enum class Rotate { kDaily, kSize };
  Format format = Format::kCsv;
  std::string directory;  // relative: from the configuration file's directory
  Rotate rotate = Rotate::kDaily;
  double max_size_mb = 100;  // with Rotate::kSize
  int keep = 30;             // files kept per line; the oldest beyond these are deleted
};

struct GatewayConfig {
  std::vector<LineConfig> lines;
  std::optional<WebConfig> web;
  std::optional<MqttConfig> mqtt;
  std::optional<ModbusConfig> modbus;
  std::optional<MetricsConfig> metrics;
  std::optional<RecorderConfig> recorder;
  int status_every_s = 300;  // a status line per line in the log this often; 0: on changes only
};

// Checks the text as the configuration file `file` (which names it in every error and from
// whose directory relative paths are taken). Answers one line per error, "FILE: PATH: reason";
// none when `config` holds the whole configuration. The token and password files named are
// read. `registers` are the driver's register names (GetTagAddrList), from which a line
// without "tags" gets its default tags. Tags are checked here as texts only; the driver's own
// check is CheckTagsWithDriver.
std::vector<std::string> ParseGatewayConfig(const std::string& text, const std::string& file,
                                            const std::vector<std::string>& registers, GatewayConfig* config);

// Whether a reload may leave the service of a section running as it is: the section is there in
// both or in neither, as written, with the same secrets in its files.
bool SameSection(const std::optional<WebConfig>& a, const std::optional<WebConfig>& b);
bool SameSection(const std::optional<MqttConfig>& a, const std::optional<MqttConfig>& b);
bool SameSection(const std::optional<ModbusConfig>& a, const std::optional<ModbusConfig>& b);

// The same for the file at `path`, read up to the size of a configuration file
// (bench::kMaxConfigBytes).
std::vector<std::string> LoadGatewayConfig(const std::string& path, const std::vector<std::string>& registers,
                                           GatewayConfig* config);

}  // namespace gateway
