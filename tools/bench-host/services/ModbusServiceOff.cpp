// The bench host without its Modbus server: libmodbus is not in this build. Its options are
// still known, so that asking for them says why it cannot be done.
#include "ModbusService.h"

namespace bench {

namespace {

const char* const kNotModbus = "not in this build (it is built without the Modbus server)";

}  // namespace

CLI::Option* AddModbusOptions(CLI::App& app, ServiceOptions*) {
  const char* group = "Modbus TCP";
  CLI::Option* modbus = app.add_option("--modbus", "not in this build")
                            ->expected(0, 1)
                            ->default_str("1502")
                            ->check(CLI::Validator([](std::string&) { return std::string(kNotModbus); }, ""))
                            ->group(group);
  for (const char* name : {"--modbus-unit", "--modbus-writer"}) {
    app.add_option(name, "not in this build")
        ->check(CLI::Validator([](std::string&) { return std::string(kNotModbus); }, ""))
        ->group(group);
  }
  app.add_flag_callback(
         "--modbus-map", [] { throw CLI::ValidationError("--modbus-map", kNotModbus); }, "not in this build")
      ->group(group);
  return modbus;
}

struct ModbusService::Parts {};

ModbusService::ModbusService() = default;
ModbusService::~ModbusService() = default;

kalvera::Result<void> ModbusService::Configure(const ServiceOptions&, const Settings&) {
  return Unexpected(std::string("--modbus: ") + kNotModbus);
}

kalvera::Result<void> ModbusService::Start(const ChannelSession&, const std::vector<RegisterRange>&, bool, Write) {
  return Unexpected(kNotModbus);
}

void ModbusService::Stop() {}

}  // namespace bench
