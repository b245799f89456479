/*
 * Runs at most one Modbus server over the gateway's lines and brings it in step with a newly
 * applied configuration. Lines and units are turned into the server's own tables, which refer to a
 * line by its position in config.lines, so both must be built from the same configuration. Apply
 * either hands new tables to the running server or stops it and starts another. Stop does nothing
 * when there is no server, so the destructor and Apply can call it at any time.
 */
#include "GatewayModbus.h"

#include <algorithm>
#include <cstdio>

#include "ExitCode.h"
#include "ModbusOptions.h"
#include "ModbusServer.h"
#include "RegisterMap.h"

namespace gateway {

namespace {

std::vector<bench::ModbusLine> ModbusLines(const GatewayConfig& config, const GatewayModbus::Access& access) {
  std::vector<bench::ModbusLine> lines;
  for (size_t i = 0; i < config.lines.size(); ++i) {
    const LineConfig& line = config.lines[i];
    std::vector<int> slots;
    for (const bench::DeviceSetting& d : line.settings.devices) slots.push_back(d.slot);
    lines.push_back({static_cast<int>(i), slots, access.snapshot(line.name), access.write(line.name)});
  }
  return lines;
}

// Needs config.modbus to hold a value. With lines "a" and "b", an entry for "b", slot 2, unit 7
// becomes {7, 1, 2}; a name not found would give the index config.lines.size().
std::vector<bench::ModbusUnit> ModbusMap(const GatewayConfig& config) {
  std::vector<bench::ModbusUnit> map;
  for (const ModbusUnitEntry& e : config.modbus->units) {
    const auto line =
        std::find_if(config.lines.begin(), config.lines.end(), [&e](const LineConfig& l) { return l.name == e.line; });
    map.push_back({e.unit, static_cast<int>(line - config.lines.begin()), e.slot});
  }
  return map;
}

}  // namespace

// Defined here so that the header needs no bench::ModbusServer; the destructor must follow it, as
// unique_ptr deletes only a complete type.
struct GatewayModbus::Parts {
  std::unique_ptr<bench::ModbusServer> server;
};

GatewayModbus::GatewayModbus(Log* log, Access access)
    : log_(log), access_(std::move(access)), parts_(std::make_unique<Parts>()) {}

GatewayModbus::~GatewayModbus() { Stop(); }

int GatewayModbus::Port() const { return parts_->server ? parts_->server->Port() : 0; }

void GatewayModbus::Stop() {
  if (!parts_->server) return;
  parts_->server->Stop();
  log_->Info("modbus stopped: " + bench::ModbusCountsText(parts_->server->Counted()));
  parts_->server.reset();
}

bool GatewayModbus::Apply(const GatewayConfig& config, const GatewayConfig& running,
                          const bench::DriverModule& driver) {
  std::unique_ptr<bench::ModbusServer>& server = parts_->server;
  // The second test catches an earlier failed start: the section is unchanged but there is no
  // server, so starting is tried again.
  if (SameSection(config.modbus, running.modbus) && (server != nullptr) == config.modbus.has_value()) {
    if (!server) return true;
    // Lines can change under an unchanged section: if the first is removed, the second moves from
    // index 1 to 0.
    if (const kalvera::Result<void> set = server->SetLines(ModbusLines(config, access_), ModbusMap(config)); !set)
      log_->Error("modbus: " + set.Error() + "; the units served are unchanged");
    return true;
  }
  // The old server goes first, since the new one may listen on the same port; if the new one then
  // fails, none is left running.
  Stop();
  if (!config.modbus) return true;
  const ModbusConfig& m = *config.modbus;
  bench::ModbusSettings settings;
  settings.listen = m.listen;
  settings.allow_writes = m.allow_writes;
  settings.writers = m.writers;
  settings.units = ModbusMap(config);
  settings.registers = driver.Registers();
  settings.log = [log = log_](const std::string& line) { log->Info("modbus: " + line); };
  server = std::make_unique<bench::ModbusServer>(settings, ModbusLines(config, access_));
  if (const kalvera::Result<void> started = server->Start(); !started) {
    server.reset();
    log_->Error("modbus: " + started.Error());
    return false;
  }
  log_->Info("modbus on " + bench::ModbusServerText(*server, settings));
  return true;
}

std::string ModbusNotServed(const GatewayConfig&) { return std::string(); }

std::string WriterAddress(const std::string& text) { return bench::CanonicalAddress(text); }

int PrintModbusMap() {
  std::fputs(bench::RegisterMapText().c_str(), stdout);
  // Flushing here lets a failed write of buffered output reach the exit code.
  return std::fflush(stdout) == 0 ? exit_code::kDone : exit_code::kRunFailed;
}

}  // namespace gateway
