// The gateway as a Windows service: its registration with the Service Control Manager, the
// manager's commands (start, stop, reload, status), and the service's own side, which the
// manager starts as "kalvera-gateway.exe service run --name NAME --config FILE": it reports its
// states, takes the manager's controls and logs to a file beside its configuration and to the
// event log. Each command answers an exit code (exit_code::kDone, kRunFailed, kBadInput) after one
// line on standard output, or an error line on standard error.
#pragma once
#include <string>

#include "ServiceCommand.h"

namespace gateway::win {

constexpr const char* kDefaultServiceName = "kalvera-gateway";

enum class StartType { kAuto, kDemand };

int ServiceInstall(const std::string& name, const std::string& config, StartType start, const GatewayRunner& runner);
int ServiceUninstall(const std::string& name);
int ServiceStart(const std::string& name);
int ServiceStop(const std::string& name);
// Sends the parameter-change control: the service reads its configuration again.
int ServiceReload(const std::string& name);
int ServiceStatus(const std::string& name);
// What the manager starts: connects to it and runs the gateway until it is stopped.
int ServiceRun(const std::string& name, const std::string& config, const GatewayRunner& runner);

}  // namespace gateway::win
