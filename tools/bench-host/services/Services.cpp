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

// The broker, the login and what is published; false with the reason.
bool MqttSettingsFrom(const ServiceOptions& o, const std::string& channel_name, const std::string& transport,
                      MqttSettings* m, std::string* error) {
  const kalvera::Result<BrokerUrl> broker = ParseBrokerUrl(o.mqtt);
  if (!broker) {
    *error = "--mqtt " + broker.Error();
    return false;
  }
  m->broker = *broker;
  if (m->broker.tls && !kMqttTls) {
    *error = "--mqtt " + o.mqtt + ": mqtts:// is not in this build (its MQTT library has no TLS)";
    return false;
  }
  if (!o.mqtt_ca_file.empty() && !m->broker.tls) {
    *error = "--mqtt-ca needs an mqtts:// broker";
    return false;
  }
  // The TLS library reads the file itself; it is looked at first, so that a wrong name ends here.
  std::string certificates;
  if (!o.mqtt_ca_file.empty() && !ReadSmallFile(o.mqtt_ca_file, kMaxCertificateBytes, &certificates, error)) {
    *error = "--mqtt-ca " + *error;
    return false;
  }
  m->prefix = o.mqtt_prefix.empty() ? "kalvera/" + channel_name : o.mqtt_prefix;
  if (const kalvera::Result<void> prefix = CheckTopicPrefix(m->prefix); !prefix) {
    *error = "--mqtt-prefix: " + prefix.Error();
    return false;
  }
  if (!o.mqtt_password_file.empty()) {
    const kalvera::Result<std::string> password = ReadPasswordFile(o.mqtt_password_file);
    if (!password) {
      *error = "--mqtt-password-file: " + password.Error();
      return false;
    }
    m->password = *password;
  } else if (const char* password = std::getenv(kMqttPasswordVariable)) {
    m->password = password;
  }
  if (!m->password.empty() && o.mqtt_user.empty()) {
    *error = "a broker password needs --mqtt-user";
    return false;
  }
  if (!m->password.empty() && !m->broker.tls && !IsLoopbackHost(m->broker.host)) {
    *error = "the broker password goes to another machine only over mqtts://";
    return false;
  }
  m->user = o.mqtt_user;
  m->ca_file = o.mqtt_ca_file;
  m->channel_name = channel_name;
  m->transport = transport;
  m->allow_writes = o.allow_writes;
  m->ha_discovery = o.ha_discovery;
  return true;
}

}  // namespace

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

int RunServices(const ChannelSession& channel, const Settings& settings, bool simulated, const ServiceOptions& o,
                const std::function<int()>& watch) {
  if (o.serve.empty() && o.mqtt.empty() && o.modbus.empty()) return watch();
  std::string error;
  WebSettings web;
  if (!o.serve.empty()) {
    if (const int code = WebSettingsFrom(o, &web)) return code;
  }
  MqttSettings mqtt;
  const std::string channel_name = ChannelName(settings.transport, simulated);
  if (!o.mqtt.empty() && !MqttSettingsFrom(o, channel_name, settings.transport, &mqtt, &error))
    return Fail(kBadInput, error);
  ModbusService modbus;
  if (!o.modbus.empty() && !modbus.Configure(o, settings, &error)) return Fail(kBadInput, error);

  DriverModule driver;
  if (!driver.Load(&error)) return Fail(kRunFailed, error);
  ParameterWriter writer(channel, settings.tags, driver.Registers());
  mqtt.driver_version = driver.Version();
  mqtt.registers = driver.Registers();
  const std::string transport = settings.transport;
  auto state = [&channel, transport, channel_name, simulated]() -> kalvera::Result<nlohmann::json> {
    Snapshot snapshot;
    std::string why;
    if (!channel.Read(&snapshot, &why)) return Unexpected(why);
    return ChannelStateJson(snapshot, transport, channel_name, simulated);
  };
  auto write = [&writer](const std::string& tag, const std::string& value) { return writer.Write(tag, value); };

  std::unique_ptr<WebServer> server;
  if (!o.serve.empty()) {
    server = std::make_unique<WebServer>(web, std::vector<WebLine>{{channel_name, state, write}});
    if (const kalvera::Result<void> started = server->Start(); !started) {
      return Fail(kRunFailed, "--serve " + started.Error());
    }
    const std::string host =
        web.listen.host.find(':') == std::string::npos ? web.listen.host : "[" + web.listen.host + "]";
    ErrorLine("kalvera-bench: web view on http://" + host + ":" + std::to_string(server->Port()) + "/ (writes " +
              (o.allow_writes ? (o.token.empty() ? "on" : "on, with the token") : "off") + ")");
  }
  std::unique_ptr<MqttGateway> gateway;
  if (!o.mqtt.empty()) {
    auto snapshot = [&channel]() -> kalvera::Result<Snapshot> {
      Snapshot read;
      std::string why;
      if (!channel.Read(&read, &why)) return Unexpected(why);
      return read;
    };
    gateway = std::make_unique<MqttGateway>(mqtt, snapshot, write);
    if (const kalvera::Result<void> started = gateway->Start(); !started) {
      return Fail(kRunFailed, "--mqtt " + started.Error());
    }
  }
  if (!o.modbus.empty() && !modbus.Start(channel, driver.Registers(), o.allow_writes, write, &error))
    return Fail(kRunFailed, "--modbus " + error);
  const int status = watch();
  modbus.Stop();
  if (gateway) gateway->Stop();
  if (server) server->Stop();
  return status;
}

}  // namespace bench
