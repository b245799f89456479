// The win32 build's gateway has no Modbus server: a "modbus" section does not start, with one
// line, and --modbus-map says so.
#include "GatewayModbus.h"

#include "ExitCode.h"

namespace gateway {

struct GatewayModbus::Parts {};

GatewayModbus::GatewayModbus(Log* log, Access access)
    : log_(log), access_(std::move(access)), parts_(std::make_unique<Parts>()) {}

GatewayModbus::~GatewayModbus() = default;

int GatewayModbus::Port() const { return 0; }

void GatewayModbus::Stop() {}

std::string ModbusNotServed(const GatewayConfig& config) {
  return config.modbus ? "modbus: not in this build (the Modbus server comes with the native build)" : std::string();
}

bool GatewayModbus::Apply(const GatewayConfig& config, const GatewayConfig&, const bench::DriverModule&) {
  const std::string refused = ModbusNotServed(config);
  if (refused.empty()) return true;
  log_->Error(refused);
  return false;
}

std::string WriterAddress(const std::string& text) { return text; }

int PrintModbusMap() {
  Log().Error("--modbus-map: not in this build (the Modbus server comes with the native build)");
  return exit_code::kBadInput;
}

}  // namespace gateway
