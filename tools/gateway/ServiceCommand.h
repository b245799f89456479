// The `service` command, where the gateway registers itself with the system's service manager
// (Windows: install, uninstall, start, stop, reload, status, and run, which the manager starts).
// Natively there is none: systemd runs the gateway from its unit file.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "Log.h"
#include "ServiceControl.h"

namespace gateway {

// What the command needs of the gateway: its check of a configuration file (the exit code,
// errors on standard error), and its run of one under a control, logging to a sink.
struct GatewayRunner {
  std::function<int(const std::string& config)> check;
  std::function<int(const std::string& config, ServiceControl* control, LogSink* sink)> run;
};

class ServiceCommand {
 public:
  // Adds the command to `app`, where there is one.
  ServiceCommand(CLI::App* app, GatewayRunner runner);
  ~ServiceCommand();
  // After `app` parsed the arguments: the exit code when the command was given.
  std::optional<int> Run();

 private:
  struct Options;
  std::unique_ptr<Options> options_;
  GatewayRunner runner_;
};

}  // namespace gateway
