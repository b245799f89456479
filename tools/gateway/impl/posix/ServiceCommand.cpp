// systemd runs the gateway from its unit: there is no service command to add.
#include "ServiceCommand.h"

namespace gateway {

struct ServiceCommand::Options {};

ServiceCommand::ServiceCommand(CLI::App*, GatewayRunner runner) : runner_(std::move(runner)) {}
ServiceCommand::~ServiceCommand() = default;
std::optional<int> ServiceCommand::Run() { return std::nullopt; }

}  // namespace gateway
