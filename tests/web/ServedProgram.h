// The program whose web view, MQTT gateway and Modbus server a suite tries, started with the
// same services either way: the bench host polling its own three simulated controllers (one
// line, which requests need not name), or the gateway polling two lines, "north" and "south",
// each three kalvera-sim controllers at addresses 1 to 3 in slots 1 to 3 on a loopback port of
// its own. Every line starts with the same values (each parameter 300) and tags (every
// register's level 0, each device's link and the line's), so that a suite asks the same of
// each line of either program.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"

namespace testproc {

struct Services {
  bool web = false;
  bool allow_writes = false;  // for each service started
  std::string token;          // the web view's
  std::string mqtt;           // the broker's URL; empty: no MQTT
  bool discovery = false;
  int heartbeat_s = 0;                                  // the gateway's only
  nlohmann::json more_mqtt = nlohmann::json::object();  // further keys of the gateway's "mqtt"
  bool wait_for_mqtt = true;                            // Start waits until every line's MQTT connection is made
  bool modbus = false;
  nlohmann::json more_modbus = nlohmann::json::object();  // further keys of the gateway's "modbus"
};

enum class Program { kBenchHost, kGateway };

// The programs to try: the gateway only where it is built, and not when KALVERA_BENCH_COMMAND
// names another bench host (the Windows build under Wine).
std::vector<Program> BuiltPrograms();
// "BenchHost", "Gateway": a test parameter's name.
std::string ProgramName(Program program);

class ServedProgram {
 public:
  explicit ServedProgram(Program program) : program_(program) {}
  ~ServedProgram();
  ServedProgram(const ServedProgram&) = delete;
  ServedProgram& operator=(const ServedProgram&) = delete;

  // Starts the program (and the gateway's simulators) and waits until every service asked for is
  // up: the web view and Modbus server listening, each line's MQTT connection made.
  bool Start(const Services& services);
  Program Kind() const { return program_; }

  // The lines by name, which is also their channel's in the state: {"sim"} for the bench host,
  // whose one line its requests need not name; {"north", "south"}.
  const std::vector<std::string>& Lines() const { return lines_; }
  // Whether the line is the bench host's own simulation.
  bool Simulated() const { return program_ == Program::kBenchHost; }
  // "?line=north", or nothing for the bench host's one line.
  std::string LineQuery(const std::string& line) const;
  // A write request's body for the web view, naming its line where there are several.
  std::string WriteBody(const std::string& line, const std::string& tag, const std::string& value) const;
  // The line's topics' prefix: "kalvera/sim", "kalvera/north".
  std::string Prefix(const std::string& line) const;
  // The Modbus unit of the device in `slot` on the line at `index`: by default line x 32 + slot.
  int Unit(size_t index, int slot) const { return static_cast<int>(index) * 32 + slot; }
  // What a refused write says switches writes on: "--allow-writes", "\"allowWrites\": true".
  std::string HowToAllowWrites() const;

  int WebPort() const { return web_port_; }
  int ModbusPort() const { return modbus_port_; }
  ChildProcess& Process() { return process_; }

  // The gateway's own: its file in force as `edit` leaves it, read again on SIGHUP; true once
  // the gateway says it reloaded, false once it says it refused the file (or says neither in
  // time), and the next edit begins from the file in force.
  bool Reload(const std::function<void(nlohmann::json& config)>& edit);
  // How many times the program's standard error holds `text` so far.
  size_t Said(const std::string& text) const;

 private:
  bool StartGateway(const Services& services);
  bool WaitForServices(const Services& services);

  Program program_;
  std::vector<std::string> lines_;
  ChildProcess process_;
  std::vector<std::unique_ptr<ChildProcess>> simulators_;
  nlohmann::json config_;  // the gateway's file
  std::string config_path_;
  int web_port_ = 0;
  int modbus_port_ = 0;
};

}  // namespace testproc
