// The gateway's services over its lines, with the bench host's own code: the web view (every
// line, one listener, and the figures at /metrics when they have no listener of their own), the MQTT gateway (one
// connection per line under PREFIX/LINE, so that a line's availability is its own connection's last will) and the
// Modbus TCP server (every line's devices, one listener). Each reads a line through the gateway as it runs now, so that
// a line that restarts is served again once it polls; writes from all three go through one writer per line, one at a
// time.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "DriverModule.h"
#include "Gateway.h"
#include "GatewayConfig.h"
#include "GatewayModbus.h"
#include "Log.h"
#include "MqttGateway.h"
#include "ParameterWriter.h"
#include "WebServer.h"

namespace gateway {

class GatewayServices {
 public:
  // `version` goes into the figures the web view serves at /metrics.
  GatewayServices(const Gateway& gateway, Log* log, std::string version = std::string());
  ~GatewayServices() { StopAll(); }
  GatewayServices(const GatewayServices&) = delete;
  GatewayServices& operator=(const GatewayServices&) = delete;

  // Makes the services those of `config`, whose lines the gateway runs now: a service whose
  // section is new or changed starts (again), one whose section is gone stops, and the others
  // go on and follow the lines (a removed line's MQTT connection says "offline" and ends). False
  // when a service cannot start, each logged; the others serve on.
  bool Apply(const GatewayConfig& config);
  void StopAll();

  // The web view's port, 0 when there is none (for the tests, which let the system choose).
  int WebPort() const { return web_ ? web_->Port() : 0; }
  int ModbusPort() const { return modbus_.Port(); }

 private:
  bool ApplyWeb(const GatewayConfig& config);
  bool ApplyMqtt(const GatewayConfig& config);
  std::vector<bench::WebLine> WebLines(const GatewayConfig& config);
  bool StartMqtt(const MqttConfig& mqtt, const LineConfig& line);
  bench::SnapshotFunction SnapshotOf(const std::string& line) const;
  bench::WriteFunction WriterOf(const std::string& line);

  const Gateway& gateway_;
  Log* log_;
  std::string version_;
  bool web_metrics_ = false;    // the web view serves /metrics
  bench::DriverModule driver_;  // for its register list and version
  bool loaded_ = false;
  GatewayConfig config_;                                                    // what the services run now
  std::map<std::string, std::shared_ptr<bench::ParameterWriter>> writers_;  // by line
  std::unique_ptr<bench::WebServer> web_;
  std::map<std::string, std::unique_ptr<bench::MqttGateway>> mqtt_;  // by line
  GatewayModbus modbus_;
};

}  // namespace gateway
