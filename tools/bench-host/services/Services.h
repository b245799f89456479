// The bench host's services beside its watch loop: the web view (--serve), the MQTT gateway
// (--mqtt) and the Modbus TCP server (--modbus). A build without their libraries refuses their
// options with one line and only watches: the win32 one has no Modbus server, a build with
// KALVERA_BENCH_SERVICES off has none of them.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ChannelSession.h"
#include "Settings.h"

namespace bench {

struct ServiceOptions {
  std::string serve;                     // [ADDR:]PORT of the web view; empty: none
  std::vector<std::string> serve_names;  // further names of this machine the web view answers to
  std::string token;                     // needed on every write through the web view; required beyond loopback
  bool allow_writes = false;
  std::string mqtt;  // mqtt://HOST[:PORT] or mqtts://HOST[:PORT]; empty: no gateway
  std::string mqtt_prefix;
  std::string mqtt_ca_file;
  std::string mqtt_user;
  std::string mqtt_password_file;
  bool ha_discovery = false;
  std::string modbus;                       // [ADDR:]PORT of the Modbus server; empty: none
  std::vector<std::string> modbus_units;    // SLOT=UNIT; none: the slot is the unit
  std::vector<std::string> modbus_writers;  // client addresses beyond this machine that may write
};

// Defines the options after DefineOptions; each one that only serves another needs it.
void AddServiceOptions(CLI::App& app, ServiceOptions* options);

// What the parser cannot say of the options given: one line, or an empty text when they fit.
std::string CheckServiceOptions(const ServiceOptions& options);

// Runs `watch` (the bench host's display loop, until Ctrl-C or the end of the run) with the
// services asked for around it; the writes they ask for are carried out on the calling thread,
// which started the driver. `simulated`: the channel polls the bench host's own controllers.
// Answers watch's exit code, or 2 with one line on standard error when the options are wrong,
// 1 when a service cannot start.
int RunServices(const ChannelSession& channel, const Settings& settings, bool simulated, const ServiceOptions& options,
                const std::function<int()>& watch);

}  // namespace bench
