// The bench host with its web view, MQTT gateway and Modbus server.
#include "Services.h"

#include <cstdlib>
#include <memory>

#include "ChannelState.h"
#include "CommandLine.h"
#include "DriverModule.h"
#include "ListenAddress.h"
#include "ModbusService.h"
#include "MqttGateway.h"
#include "MqttSettings.h"
#include "ParameterWriter.h"
#include "ProcessText.h"
#include "SmallFile.h"
#include "WebServer.h"

namespace bench {

namespace {

// A file of CA certificates is read whole by the TLS library; the system's own bundle is a few
// hundred kilobytes.
constexpr size_t kMaxCertificateBytes = 4 * 1024 * 1024;
// Whether this build's MQTT library speaks TLS (the win32 one's does not).
constexpr bool kMqttTls = KALVERA_MQTT_TLS;

// Where the web view listens and who may write through it; 0 or the exit code after the line.
int WebSettingsFrom(const ServiceOptions& o, WebSettings* web) {
  const kalvera::Result<ListenAddress> listen = ParseListenAddress(o.serve);
  if (!listen) return Fail(kBadInput, "--serve " + listen.Error());
  web->listen = *listen;
  if (!IsLoopbackHost(web->listen.host) && o.token.empty()) {
    return Fail(kBadInput, "--serve " + web->listen.host + ": listening beyond this machine needs --token");
  }
  web->names = o.serve_names;
  web->writes.allowed = o.allow_writes;
  web->writes.token = o.token;
  return 0;
}

// The broker, the login and what is published; fails with the reason.
kalvera::Result<void> MqttSettingsFrom(const ServiceOptions& o, const std::string& channel_name,
                                       const std::string& transport, MqttSettings* m) {
  const kalvera::Result<BrokerUrl> broker = ParseBrokerUrl(o.mqtt);
  if (!broker) return Unexpected("--mqtt " + broker.Error());
  m->broker = *broker;
  // Refused before anything connects, so that a broker asked for with TLS is not tried without it.
  if (m->broker.tls && !kMqttTls)
    return Unexpected("--mqtt " + o.mqtt + ": mqtts:// is not in this build (its MQTT library has no TLS)");
  if (!o.mqtt_ca_file.empty() && !m->broker.tls) return Unexpected("--mqtt-ca needs an mqtts:// broker");
  // The TLS library reads the file itself; it is looked at first, so that a wrong name ends here.
  if (!o.mqtt_ca_file.empty()) {
    // Only the success of the read counts here; the content is dropped and the settings carry the
    // file's name.
    if (const kalvera::Result<std::string> read = ReadSmallFile(o.mqtt_ca_file, kMaxCertificateBytes); !read)
      return Unexpected("--mqtt-ca " + read.Error());
  }
  // For the channel "ttyUSB0" the default is "kalvera/ttyUSB0". It passes through the same check
  // as a prefix given by the user, so a failure names --mqtt-prefix in both cases.
  m->prefix = o.mqtt_prefix.empty() ? "kalvera/" + channel_name : o.mqtt_prefix;
  if (const kalvera::Result<void> prefix = CheckTopicPrefix(m->prefix); !prefix)
    return Unexpected("--mqtt-prefix: " + prefix.Error());
  // The file wins over the environment: when one is named, the variable is not looked at, even if
  // the password read is empty.
  if (!o.mqtt_password_file.empty()) {
    const kalvera::Result<std::string> password = ReadPasswordFile(o.mqtt_password_file);
    if (!password) return Unexpected("--mqtt-password-file: " + password.Error());
    m->password = *password;
  } else if (const char* password = std::getenv(kMqttPasswordVariable)) {
    m->password = password;
  }
  // This also applies to a password that comes from the environment, so a variable left set stops
  // a gateway that has no user name.
  if (!m->password.empty() && o.mqtt_user.empty()) return Unexpected("a broker password needs --mqtt-user");
  if (!m->password.empty() && !m->broker.tls && !IsLoopbackHost(m->broker.host))
    return Unexpected("the broker password goes to another machine only over mqtts://");
  m->user = o.mqtt_user;
  m->ca_file = o.mqtt_ca_file;
  m->channel_name = channel_name;
  m->transport = transport;
  m->allow_writes = o.allow_writes;
  m->ha_discovery = o.ha_discovery;
  return {};
}

}  // namespace

// The pointers to --serve, --mqtt and --modbus are kept because other options refer to them:
// needs() makes the parser refuse a dependent option given alone, and excludes() keeps the
// services away from --scan.
void AddServiceOptions(CLI::App& app, ServiceOptions* o) {
  const char* group = "Web view and MQTT";
  auto* serve =
      app.add_option("--serve", o->serve, "[ADDR:]PORT: serve the live web view (127.0.0.1 unless ADDR is given)")
          ->check(CheckNotBlank)
          ->group(group);
  app.add_option("--serve-name", o->serve_names,
                 "NAME: another name or address of this machine by which browsers reach the web view (repeatable)")
      ->check(CheckNotBlank)
      ->needs(serve)
      ->group(group);
  app.add_option("--token", o->token, "needed on every write through the web view; required with a non-loopback ADDR")
      ->check(CheckNotBlank)
      ->needs(serve)
      ->group(group);
  // Any one of three services is enough for this flag, while needs() would demand every option
  // listed; CheckServiceOptions tests it after the parse instead.
  app.add_flag("--allow-writes", o->allow_writes,
               "let the web view, MQTT and Modbus write PARM tags (confirmed by read-back)")
      ->group(group);
  auto* mqtt =
      app.add_option("--mqtt", o->mqtt, "mqtt://HOST[:PORT] or mqtts://HOST[:PORT]: publish the channel on this broker")
          ->check(CheckNotBlank)
          ->group(group);
  app.add_option("--mqtt-prefix", o->mqtt_prefix, "topic prefix (kalvera/<channel>: sim or the port name)")
      ->check(CheckNotBlank)
      ->needs(mqtt)
      ->group(group);
  app.add_option("--mqtt-ca", o->mqtt_ca_file, "CA certificate file of an mqtts:// broker (the system's by default)")
      ->check(CheckNotBlank)
      ->needs(mqtt)
      ->group(group);
  app.add_option("--mqtt-user", o->mqtt_user, "user name at the broker")
      ->check(CheckNotBlank)
      ->needs(mqtt)
      ->group(group);
  app.add_option("--mqtt-password-file", o->mqtt_password_file,
                 "file whose first line is the broker password (else $" + std::string(kMqttPasswordVariable) + ")")
      ->check(CheckNotBlank)
      ->needs(mqtt)
      ->group(group);
  app.add_flag("--ha-discovery", o->ha_discovery, "publish Home Assistant MQTT discovery configurations")
      ->needs(mqtt)
      ->group(group);
  CLI::Option* modbus = AddModbusOptions(app, o);
  // A scan lists the instruments and ends: there is nothing to serve or publish.
  if (CLI::Option* scan = app.get_option_no_throw("--scan")) {
    // The lookup finds --scan only when it was defined before this call; otherwise the exclusions
    // are skipped. Options that need one of these three are ruled out along with it.
    scan->excludes(serve);
    scan->excludes(mqtt);
    scan->excludes(modbus);
  }
}

std::string CheckServiceOptions(const ServiceOptions& o) {
  if (o.allow_writes && o.serve.empty() && o.mqtt.empty() && o.modbus.empty())
    return "--allow-writes needs --serve, --mqtt or --modbus";
  return std::string();
}

// Works in three stages: the options of every requested service are checked first, then the driver
// module is loaded and the services are started one by one, and last `watch` runs until it
// returns. A failure in the first two stages returns before `watch` is called.
int RunServices(const ChannelSession& channel, const Settings& settings, bool simulated, const ServiceOptions& o,
                const std::function<int()>& watch) {
  // With no service asked for, the driver module is not loaded here and no writer is built.
  if (o.serve.empty() && o.mqtt.empty() && o.modbus.empty()) return watch();
  WebSettings web;
  if (!o.serve.empty()) {
    if (const int code = WebSettingsFrom(o, &web)) return code;
  }
  MqttSettings mqtt;
  const std::string channel_name = ChannelName(settings.transport, simulated);
  if (!o.mqtt.empty()) {
    if (const kalvera::Result<void> made = MqttSettingsFrom(o, channel_name, settings.transport, &mqtt); !made)
      return Fail(kBadInput, made.Error());
  }
  ModbusService modbus;
  if (!o.modbus.empty()) {
    if (const kalvera::Result<void> configured = modbus.Configure(o, settings); !configured)
      return Fail(kBadInput, configured.Error());
  }

  DriverModule driver;
  if (const kalvera::Result<void> loaded = driver.Load(); !loaded) return Fail(kRunFailed, loaded.Error());
  // One writer serves all the services, so its lock puts their writes in a single sequence. It
  // does not look at --allow-writes; each service is told that separately.
  ParameterWriter writer(channel, settings.tags, driver.Registers());
  mqtt.driver_version = driver.Version();
  mqtt.registers = driver.Registers();
  const std::string transport = settings.transport;
  // The channel is captured by reference, the texts by copy. Every call takes a fresh snapshot,
  // and a failed read is passed on as the failure instead of as an empty state.
  auto state = [&channel, transport, channel_name, simulated]() -> kalvera::Result<nlohmann::json> {
    const kalvera::Result<Snapshot> snapshot = channel.Read();
    if (!snapshot) return snapshot.Failure();
    return ChannelStateJson(*snapshot, transport, channel_name, simulated);
  };
  // Holds a reference to `writer`, so no service may call it once this function has returned.
  auto write = [&writer](const std::string& tag, const std::string& value) { return writer.Write(tag, value); };

  std::unique_ptr<WebServer> server;
  if (!o.serve.empty()) {
    server = std::make_unique<WebServer>(web, std::vector<WebLine>{{channel_name, state, write}});
    if (const kalvera::Result<void> started = server->Start(); !started) {
      return Fail(kRunFailed, "--serve " + started.Error());
    }
    // An IPv6 address needs brackets in a URL, or its colons would run into the port: "::1"
    // becomes "[::1]".
    const std::string host =
        web.listen.host.find(':') == std::string::npos ? web.listen.host : "[" + web.listen.host + "]";
    ErrorLine("kalvera-bench: web view on http://" + host + ":" + std::to_string(server->Port()) + "/ (writes " +
              (o.allow_writes ? (o.token.empty() ? "on" : "on, with the token") : "off") + ")");
  }
  std::unique_ptr<MqttGateway> gateway;
  if (!o.mqtt.empty()) {
    // The gateway gets the snapshot itself, where the web view gets the finished JSON.
    auto snapshot = [&channel]() -> kalvera::Result<Snapshot> { return channel.Read(); };
    gateway = std::make_unique<MqttGateway>(mqtt, snapshot, write);
    if (const kalvera::Result<void> started = gateway->Start(); !started) {
      return Fail(kRunFailed, "--mqtt " + started.Error());
    }
  }
  if (!o.modbus.empty()) {
    if (const kalvera::Result<void> started = modbus.Start(channel, driver.Registers(), o.allow_writes, write);
        !started)
      return Fail(kRunFailed, "--modbus " + started.Error());
  }
  // The exit code is held back until the services have been stopped.
  const int status = watch();
  // `modbus` is declared before `writer` and so is destroyed after it; this explicit Stop ends the
  // server while the writer it calls still exists. The gateway and the web server are declared
  // later and go first in any case.
  modbus.Stop();
  if (gateway) gateway->Stop();
  if (server) server->Stop();
  return status;
}

}  // namespace bench
