#include "OptionSettings.h"

#include "ConfigFile.h"
#include "JsonText.h"
#include "TransportSettings.h"

namespace bench {

// The settings from the configuration file, then each flag that was given over it.
bool BuildSettings(const Options& o, Settings* s, std::string* error) {
  const bool scan = o.scan.has_value();
  if (!o.config.empty() && !LoadConfigFile(o.config, s, error)) return false;
  if (!o.transport.empty()) s->transport = o.transport;
  if (!o.baud.empty() && o.port.empty() && !scan) {
    *error = "--baud needs --port or --scan";
    return false;
  }
  // A scan tries every speed of the list; its link text names the first.
  const std::string baud = o.baud.empty() ? "9600" : o.baud.substr(0, scan ? o.baud.find(',') : std::string::npos);
  if (!o.port.empty()) s->transport = "serial:" + o.port + ":" + baud + ":" + o.framing;
  if (!IsUtf8(s->transport)) {
    *error = "the port or transport is not valid UTF-8 text";
    return false;
  }
  if (!s->transport.empty()) {
    transport::Settings parsed;
    if (!transport::ParseSettings(s->transport, &parsed, error)) {
      // The parser's reason names the link text already.
      if (error->find(s->transport) == std::string::npos) *error = "transport '" + s->transport + "': " + *error;
      return false;
    }
  }
  if (!o.devices.empty()) {
    s->devices.clear();
    for (const std::string& text : o.devices) {
      DeviceSetting device;
      if (!ParseDevice(text, &device, error)) {
        *error = "--device " + *error;
        return false;
      }
      s->devices.push_back(device);
    }
  }
  if (!CheckDevices(s->devices, error)) return false;
  if (o.tags.size() > kMaxTags) {
    *error = "--tag: " + TooManyTags(o.tags.size());
    return false;
  }
  if (!o.tags.empty()) s->tags = o.tags;
  if (o.timeout_ms) s->timeout_ms = *o.timeout_ms;
  if (o.interval_ms) s->interval_ms = *o.interval_ms;
  if (o.read_retry) s->read_retry = *o.read_retry;
  if (o.write_retry) s->write_retry = *o.write_retry;
  if (o.lost_after) s->lost_after = *o.lost_after;
  if (o.scan_ms) s->scan_ms = *o.scan_ms;
  if (!o.trace_dir.empty()) s->trace_dir = o.trace_dir;
  if (o.trace_max_mb) s->trace_max_mb = *o.trace_max_mb;
  if (!IsUtf8(s->trace_dir)) {
    *error = "the trace directory is not valid UTF-8 text";
    return false;
  }
  // The bench host's own simulated instruments stand in only when no line is named at all: a
  // configuration is meant for a real one.
  if (s->transport.empty() && !o.config.empty()) {
    *error = "--config " + o.config + " names no line: give \"transport\" in it, or --transport or --port";
    return false;
  }
  if (!s->transport.empty() && s->devices.empty() && !scan) {
    *error = "no device for transport '" + s->transport + "': give --device SLOT=ADDRESS or \"devices\" in --config";
    return false;
  }
  return true;
}

}  // namespace bench
