/*
 * Defines the Modbus options and runs the server they ask for. Configure comes before Start: it
 * gathers the device slots and fills the settings, which Start completes with the registers, the
 * write permission and the log before it builds the server. Reads go straight to the channel,
 * writes through the function the caller passes in. Stop ends the server and reports its counts.
 */
#include "ModbusService.h"

#include <cstdio>

#include "CommandLine.h"
#include "ModbusOptions.h"
#include "RegisterMap.h"

namespace bench {

struct ModbusService::Parts {
  ModbusSettings settings;
  std::vector<int> slots;
  std::unique_ptr<ModbusServer> server;
};

CLI::Option* AddModbusOptions(CLI::App& app, ServiceOptions* o) {
  const char* modbus_group = "Modbus TCP";
  // The option may stand without a value; the default text then takes its place.
  auto* modbus =
      app.add_option("--modbus", o->modbus,
                     "[ADDR:]PORT: serve the devices to Modbus TCP clients (127.0.0.1:1502 when given alone)")
          ->expected(0, 1)
          ->default_str(kModbusDefaultListen)
          ->check(CheckNotBlank)
          ->group(modbus_group);
  app.add_option("--modbus-unit", o->modbus_units, "SLOT=UNIT: the device's unit identifier (by default its slot)")
      ->check(CheckNotBlank)
      ->needs(modbus)
      ->group(modbus_group);
  app.add_option("--modbus-writer", o->modbus_writers,
                 "ADDR: a client beyond this machine that may write with --allow-writes")
      ->check(CheckNotBlank)
      ->needs(modbus)
      ->group(modbus_group);
  app.add_flag_callback(
         "--modbus-map",
         [] {
           std::fputs(RegisterMapText().c_str(), stdout);
           // Success is CLI11's parse exception with exit code 0, so the throw ends the parse
           // without reporting an error.
           throw CLI::Success();
         },
         "print the Modbus register map and exit")
      ->group(modbus_group);
  return modbus;
}

ModbusService::ModbusService() : parts_(std::make_unique<Parts>()) {}

ModbusService::~ModbusService() { Stop(); }

kalvera::Result<void> ModbusService::Configure(const ServiceOptions& o, const Settings& settings) {
  // Slots are appended, not replaced, so Configure is to be called once per service.
  for (const DeviceSetting& d : settings.devices) parts_->slots.push_back(d.slot);
  return ModbusSettingsFromOptions(o.modbus, o.modbus_units, o.modbus_writers, parts_->slots, &parts_->settings);
}

kalvera::Result<void> ModbusService::Start(const ChannelSession& channel, const std::vector<RegisterRange>& registers,
                                           bool allow_writes, Write write) {
  // The channel is captured by reference and has to outlive the running server.
  auto snapshot = [&channel]() -> kalvera::Result<Snapshot> { return channel.Read(); };
  ModbusSettings& modbus = parts_->settings;
  modbus.allow_writes = allow_writes;
  modbus.registers = registers;
  modbus.log = [](const std::string& line) { std::fprintf(stderr, "kalvera-bench: modbus: %s\n", line.c_str()); };
  parts_->server =
      std::make_unique<ModbusServer>(modbus, std::vector<ModbusLine>{{0, parts_->slots, snapshot, std::move(write)}});
  if (const kalvera::Result<void> started = parts_->server->Start(); !started) return started;
  std::fprintf(stderr, "kalvera-bench: modbus on %s\n", ModbusServerText(*parts_->server, modbus).c_str());
  return {};
}

void ModbusService::Stop() {
  // Without a server there is nothing to do, so the destructor may call Stop again after an
  // explicit one.
  if (!parts_->server) return;
  parts_->server->Stop();
  std::fprintf(stderr, "kalvera-bench: modbus: %s\n", ModbusCountsText(parts_->server->Counted()).c_str());
  parts_->server.reset();
}

}  // namespace bench
