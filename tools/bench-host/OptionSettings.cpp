#include "OptionSettings.h"

#include "ConfigFile.h"
#include "JsonText.h"
#include "TransportSettings.h"

namespace bench {

// The settings from the configuration file, then each flag that was given over it.
kalvera::Result<Settings> BuildSettings(const Options& o) {
  const bool scan = o.scan.has_value();
  Settings s;
  if (!o.config.empty()) {
    if (const kalvera::Result<void> loaded = LoadConfigFile(o.config, &s); !loaded) return loaded.Failure();
  }
  if (!o.transport.empty()) s.transport = o.transport;
  if (!o.baud.empty() && o.port.empty() && !scan) return Unexpected("--baud needs --port or --scan");
  // A scan tries every speed of the list; its link text names the first.
  const std::string baud = o.baud.empty() ? "9600" : o.baud.substr(0, scan ? o.baud.find(',') : std::string::npos);
  if (!o.port.empty()) s.transport = "serial:" + o.port + ":" + baud + ":" + o.framing;
  if (!IsUtf8(s.transport)) return Unexpected("the port or transport is not valid UTF-8 text");
  if (!s.transport.empty()) {
    if (const kalvera::Result<transport::Settings> parsed = transport::ParseSettings(s.transport); !parsed) {
      // The parser's reason names the link text already.
      const std::string& why = parsed.Error();
      return Unexpected(why.find(s.transport) == std::string::npos ? "transport '" + s.transport + "': " + why : why);
    }
  }
  if (!o.devices.empty()) {
    s.devices.clear();
    for (const std::string& text : o.devices) {
      const kalvera::Result<DeviceSetting> device = ParseDevice(text);
      if (!device) return Unexpected("--device " + device.Error());
      s.devices.push_back(*device);
    }
  }
  if (const kalvera::Result<void> checked = CheckDevices(s.devices); !checked) return checked.Failure();
  if (o.tags.size() > kMaxTags) return Unexpected("--tag: " + TooManyTags(o.tags.size()));
  if (!o.tags.empty()) s.tags = o.tags;
  if (o.timeout_ms) s.timeout_ms = *o.timeout_ms;
  if (o.interval_ms) s.interval_ms = *o.interval_ms;
  if (o.read_retry) s.read_retry = *o.read_retry;
  if (o.write_retry) s.write_retry = *o.write_retry;
  if (o.lost_after) s.lost_after = *o.lost_after;
  if (o.scan_ms) s.scan_ms = *o.scan_ms;
  if (!o.trace_dir.empty()) s.trace_dir = o.trace_dir;
  if (o.trace_max_mb) s.trace_max_mb = *o.trace_max_mb;
  if (!IsUtf8(s.trace_dir)) return Unexpected("the trace directory is not valid UTF-8 text");
  // The bench host's own simulated instruments stand in only when no line is named at all: a
  // configuration is meant for a real one.
  if (s.transport.empty() && !o.config.empty())
    return Unexpected("--config " + o.config + " names no line: give \"transport\" in it, or --transport or --port");
  if (!s.transport.empty() && s.devices.empty() && !scan)
    return Unexpected("no device for transport '" + s.transport +
                      "': give --device SLOT=ADDRESS or \"devices\" in --config");
  return s;
}

}  // namespace bench
