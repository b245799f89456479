/*
 * Brings the web view, the MQTT connections and the Modbus server in step with a configuration,
 * and hands them functions that read and write a line by its name. Apply loads the driver once,
 * settles one writer per line, then turns to the three services, each compared with config_, which
 * still holds the previous configuration until all three are done. The functions ask the gateway
 * for the line at every call, so a service holds no session of its own across a line's restart.
 * The writers must be settled first, because WriterOf expects to find one for each line it is
 * asked for.
 */
#include "GatewayServices.h"

#include <algorithm>

#include "ChannelState.h"
#include "Exposition.h"
#include "Metrics.h"
#include "Presentation.h"

namespace gateway {

namespace {

// "127.0.0.1:8080", "[::1]:8080".
std::string HostPort(const std::string& host, int port) {
  return (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" + std::to_string(port);
}

std::string Lines(size_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

// The line's tags that have a deadband, by address.
std::map<std::string, double> Deadbands(const LineConfig& line) {
  std::map<std::string, double> bands;
  for (const TagOptions& tag : line.tags) {
    // The presence of a deadband is tested, not its number, so a deadband of 0 is entered too.
    if (tag.deadband) bands[tag.address] = *tag.deadband;
  }
  return bands;
}

// Whether the figures are served by the web view: on, and without a listener of their own.
bool MetricsOnWeb(const GatewayConfig& config) {
  return config.web && config.metrics && config.metrics->enabled && !config.metrics->listen;
}

}  // namespace

// The Modbus server gets functions that make a reader or a writer for a named line. They hold
// `this`, and modbus_ is the last member declared, so it is destroyed before the members they use.
GatewayServices::GatewayServices(const Gateway& gateway, Log* log, std::string version)
    : gateway_(gateway),
      log_(log),
      version_(std::move(version)),
      modbus_(log, {[this](const std::string& line) { return SnapshotOf(line); },
                    [this](const std::string& line) { return WriterOf(line); }}) {}

bool GatewayServices::Apply(const GatewayConfig& config) {
  // When the driver does not load, nothing else is touched: the services and config_ stay as they
  // were, and the next Apply tries the load again.
  if (!loaded_) {
    if (const kalvera::Result<void> loaded = driver_.Load(); !loaded) {
      log_->Error(loaded.Error());
      return false;
    }
    loaded_ = true;
  }
  // One writer per line, kept with the line's name, so that its writes stay one at a time.
  std::map<std::string, std::shared_ptr<bench::ParameterWriter>> writers;
  // The map is built anew so that removed lines drop out of it. Going from lines A and B to B and
  // C keeps B's writer, makes one for C and lets A's go; a function that still holds A's writer
  // keeps that object alive.
  for (const LineConfig& line : config.lines) {
    const auto kept = writers_.find(line.name);
    if (kept != writers_.end()) {
      writers[line.name] = kept->second;
      continue;
    }
    const std::string name = line.name;
    // Looks the line up each time it is called, so a write reaches the session running then. The
    // name is copied because `line` belongs to the caller's configuration, which need not outlive
    // the writer.
    auto target = [this, name] {
      LineReach reach = gateway_.Reach(name);
      return bench::WriteTarget{std::move(reach.session), std::move(reach.tags), std::move(reach.not_polling)};
    };
    auto not_polled = [name](const std::string&) {
      return "is not polled on line " + name + "; add it to its \"tags\"";
    };
    writers[line.name] = std::make_shared<bench::ParameterWriter>(target, driver_.Registers(), not_polled);
  }
  writers_ = std::move(writers);
  // Each result is taken before they are combined: joined directly with &&, a web view that fails
  // to start would keep the MQTT and Modbus changes from being made.
  const bool web = ApplyWeb(config);
  const bool mqtt = ApplyMqtt(config);
  const bool modbus = modbus_.Apply(config, config_, driver_);
  // Kept even after a failure. A web view or MQTT connection that did not start is missing from
  // web_ or mqtt_, and that absence makes the next Apply try it again although its section is
  // unchanged.
  config_ = config;
  return web && mqtt && modbus;
}

void GatewayServices::StopAll() {
  if (web_) web_->Stop();
  web_.reset();
  for (auto& [name, gateway] : mqtt_) gateway->Stop();
  mqtt_.clear();
  modbus_.Stop();
}

// The returned function holds `this` and a copy of the name, and passes on the gateway's reason as
// its error while the line has no session.
bench::SnapshotFunction GatewayServices::SnapshotOf(const std::string& line) const {
  return [this, line]() -> kalvera::Result<bench::Snapshot> {
    const LineReach reach = gateway_.Reach(line);
    if (!reach.session) return kalvera::Unexpected(reach.not_polling);
    return reach.session->Read();
  };
}

bench::WriteFunction GatewayServices::WriterOf(const std::string& line) {
  // at() throws for a name without a writer, so this is only for lines of the configuration Apply
  // has just taken into writers_. The function shares the writer, so it stays valid after the map
  // is replaced.
  std::shared_ptr<bench::ParameterWriter> writer = writers_.at(line);
  return [writer](const std::string& tag, const std::string& value) { return writer->Write(tag, value); };
}

std::vector<bench::WebLine> GatewayServices::WebLines(const GatewayConfig& config) {
  std::vector<bench::WebLine> lines;
  for (const LineConfig& line : config.lines) {
    const std::string name = line.name;
    // The tags are copied into the function as they are now; changed tag options reach the web
    // view when ApplyWeb hands it a new list.
    auto state = [this, name, tags = line.tags]() -> kalvera::Result<nlohmann::json> {
      const LineReach reach = gateway_.Reach(name);
      if (!reach.session) return kalvera::Unexpected(reach.not_polling);
      const kalvera::Result<bench::Snapshot> snapshot = reach.session->Read();
      if (!snapshot) return snapshot.Failure();
      nlohmann::json out = bench::ChannelStateJson(*snapshot, reach.transport, name, false);
      AddShown(tags, &out);
      return out;
    };
    lines.push_back({name, state, WriterOf(name)});
  }
  return lines;
}

// Keeps the running server, and only swaps its lines, when the section, its presence and the place
// of the figures are all unchanged. If the metrics section gains a listener of its own,
// MetricsOnWeb turns from true to false and the server starts again although "web" itself is the
// same.
bool GatewayServices::ApplyWeb(const GatewayConfig& config) {
  // Its pages are fixed when it starts: the figures coming or going start it again.
  if (SameSection(config.web, config_.web) && (web_ != nullptr) == config.web.has_value() &&
      MetricsOnWeb(config) == web_metrics_) {
    if (web_) web_->SetLines(WebLines(config));
    return true;
  }
  // The old server ends before the new one starts, since both may want the same address and port.
  if (web_) {
    web_->Stop();
    web_.reset();
    web_metrics_ = false;
    log_->Info("web view stopped");
  }
  if (!config.web) return true;
  const WebConfig& w = *config.web;
  bench::WebSettings settings;
  settings.listen = w.listen;
  settings.names = w.names;
  settings.writes = {w.allow_writes, w.token, "set \"allowWrites\": true in the gateway's \"web\" section"};
  settings.program = "kalvera-gateway";
  web_ = std::make_unique<bench::WebServer>(settings, WebLines(config));
  web_metrics_ = MetricsOnWeb(config);
  if (web_metrics_) {
    web_->AddPage("/metrics", [this] {
      return bench::ExtraPage{200, kExpositionType, GatewayMetrics(gateway_, version_)};
    });
  }
  // Letting the failed server go makes WebPort answer 0 and the next Apply start afresh.
  if (const kalvera::Result<void> started = web_->Start(); !started) {
    web_.reset();
    log_->Error("web: " + started.Error());
    return false;
  }
  log_->Info("web view on http://" + HostPort(w.listen.host, web_->Port()) + "/ (" + Lines(config.lines.size()) +
             "; writes " + (w.allow_writes ? (w.token.empty() ? "on" : "on, with the token") : "off") +
             (web_metrics_ ? "; figures at /metrics" : "") + ")");
  return true;
}

// Only a connection that has started is entered in mqtt_, so a line found there counts as running
// in ApplyMqtt.
bool GatewayServices::StartMqtt(const MqttConfig& m, const LineConfig& line) {
  bench::MqttSettings s;
  s.broker = m.broker;
  s.prefix = m.prefix + "/" + line.name;
  s.channel_name = line.name;
  s.transport = line.settings.transport;
  // A broker ends the older of two connections with the same client id, so each line needs its
  // own: "gw" on line "press" becomes "gw-press". An empty id stays empty rather than becoming
  // "-press".
  s.client_id = m.client_id.empty() ? std::string() : m.client_id + "-" + line.name;
  s.ca_file = m.ca_file;
  s.cert_file = m.cert_file;
  s.key_file = m.key_file;
  s.user = m.user;
  s.password = m.password;
  s.allow_writes = m.allow_writes;
  s.how_to_allow = "set \"allowWrites\": true in the gateway's \"mqtt\" section";
  s.ha_discovery = m.discovery;
  s.heartbeat_s = m.heartbeat_seconds;
  s.deadbands = Deadbands(line);
  s.looks = LooksOf(line.tags);
  s.driver_version = driver_.Version();
  s.registers = driver_.Registers();
  const std::string name = line.name;
  // Holds the log pointer and a copy of the name, not references to this call's arguments.
  s.log = [log = log_, name](bool trouble, const std::string& text) {
    const std::string said = "mqtt: line " + name + ": " + text;
    if (trouble) log->Warning(said);
    else log->Info(said);
  };
  auto gateway = std::make_unique<bench::MqttGateway>(s, SnapshotOf(name), WriterOf(name));
  if (const kalvera::Result<void> started = gateway->Start(); !started) {
    log_->Error("mqtt: line " + name + ": " + started.Error());
    return false;
  }
  mqtt_[name] = std::move(gateway);
  return true;
}

bool GatewayServices::ApplyMqtt(const GatewayConfig& config) {
  // A changed or removed section ends every connection; with none left, the steps below start all
  // lines anew, or nothing when the section is gone.
  if (!SameSection(config.mqtt, config_.mqtt)) {
    for (auto& [name, gateway] : mqtt_) gateway->Stop();
    if (!mqtt_.empty()) log_->Info("mqtt: every line's connection ended, to begin anew");
    mqtt_.clear();
  }
  if (!config.mqtt) return true;
  for (auto it = mqtt_.begin(); it != mqtt_.end();) {
    const bool kept = std::any_of(config.lines.begin(), config.lines.end(),
                                  [&it](const LineConfig& line) { return line.name == it->first; });
    if (kept) {
      ++it;
      continue;
    }
    it->second->Stop();
    log_->Info("mqtt: line " + it->first + ": offline, the line is removed");
    // erase gives the next position; the old iterator is invalid from here on, so the log line
    // above must use it first.
    it = mqtt_.erase(it);
  }
  bool started = true;
  for (const LineConfig& line : config.lines) {
    const auto running = mqtt_.find(line.name);
    if (running != mqtt_.end()) {
      // A running connection is kept and only told what may have changed with the line.
      running->second->SetTransport(line.settings.transport);
      running->second->SetDeadbands(Deadbands(line));
      running->second->SetLooks(LooksOf(line.tags));
    } else {
      // StartMqtt stands left of && so that it is still called for the remaining lines after one
      // has failed.
      started = StartMqtt(*config.mqtt, line) && started;
    }
  }
  return started;
}

}  // namespace gateway
