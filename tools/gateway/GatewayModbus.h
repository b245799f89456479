// The gateway's Modbus TCP server over its lines: the bench host's server, serving every line's
// devices from one listener. The win32 build has no Modbus server: there a "modbus" section
// cannot start and --modbus-map says so.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "DriverModule.h"
#include "GatewayConfig.h"
#include "Log.h"
#include "Result.h"
#include "Snapshot.h"
#include "WriteResult.h"

namespace gateway {

class GatewayModbus {
 public:
  using SnapshotFunction = std::function<kalvera::Result<bench::Snapshot>()>;
  using WriteFunction = std::function<bench::WriteResult(const std::string& tag, const std::string& value)>;
  // How the server reaches a line by its name, as it runs now.
  struct Access {
    std::function<SnapshotFunction(const std::string& line)> snapshot;
    std::function<WriteFunction(const std::string& line)> write;
  };

  GatewayModbus(Log* log, Access access);
  ~GatewayModbus();
  GatewayModbus(const GatewayModbus&) = delete;
  GatewayModbus& operator=(const GatewayModbus&) = delete;

  // Makes the server that of `config` where `running` was in force: kept and following the lines
  // when its section is the same, started (again) when it is new or changed, stopped when it is
  // gone. False when it cannot start, logged.
  bool Apply(const GatewayConfig& config, const GatewayConfig& running, const bench::DriverModule& driver);
  // Stops the server, saying what it served.
  void Stop();
  // Its port, 0 when there is none.
  int Port() const;

 private:
  struct Parts;
  Log* log_;
  Access access_;
  std::unique_ptr<Parts> parts_;
};

// A writer's IP address in one text for all its forms, as the server compares clients with it;
// empty when the text is no IP address. Without a Modbus server, the text as it is.
std::string WriterAddress(const std::string& text);

// Why this build cannot serve the configuration's "modbus" section, as one line; empty when it
// can or there is none. The server does not start with it, and --check refuses the file with it.
std::string ModbusNotServed(const GatewayConfig& config);

// kalvera-gateway --modbus-map: prints the register map of each device; the exit code.
int PrintModbusMap();

}  // namespace gateway
