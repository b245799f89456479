// `service install|uninstall|start|stop|reload|status|run`, each with --name (a machine may run
// several gateways, each a service of its own name).
#include "ServiceCommand.h"

#include "WindowsService.h"

namespace gateway {

// What the parser fills in and Run reads. CLI11 keeps references to these fields, so the object
// must stay at one address from the constructor until parsing is done; holding it by unique_ptr
// gives that. All verbs share the one set.
struct ServiceCommand::Options {
  CLI::App* command = nullptr;
  std::string name = win::kDefaultServiceName;
  std::string config;
  std::string start = "auto";
};

ServiceCommand::ServiceCommand(CLI::App* app, GatewayRunner runner)
    : options_(std::make_unique<Options>()), runner_(std::move(runner)) {
  Options& o = *options_;
  o.command = app->add_subcommand("service", "the gateway as a Windows service, through the Service Control Manager");
  // Exactly one verb must follow `service`; Run relies on it when it takes the front of the parsed
  // subcommands.
  o.command->require_subcommand(1, 1);
  o.command->footer(
      "\nExamples (from a console run as administrator):\n"
      "  kalvera-gateway service install --config \"C:\\ProgramData\\Kalvera\\gateway.json\"\n"
      "  kalvera-gateway service start      start it and wait until every line has started\n"
      "  kalvera-gateway service reload     read the file again (the parameter-change control)\n"
      "  kalvera-gateway service stop       FreeDriver on every line, then stopped\n"
      "\nThe service logs to kalvera-gateway.log beside its configuration (rotated at 4 MiB, 4 older\n"
      "files kept), and its warnings and errors to the event log (Application) under its name.\n");
  // Appended to the footer the app has already, so a footer set on the app after this constructor
  // would replace this text.
  app->footer(std::string(app->get_footer()) +
              "\nOn Windows:\n"
              "  Ctrl-C stops a run from the console, as SIGINT does; as a service, `service stop` stops it\n"
              "  and `service reload` reads the file again (kalvera-gateway service --help)\n");
  // Makes a verb with its --name option. Every verb binds the same o.name, which keeps the default
  // when the option is not given.
  auto named = [&](const char* verb, const char* about) {
    CLI::App* sub = o.command->add_subcommand(verb, about);
    sub->add_option("--name", o.name, "the service's name")->capture_default_str();
    return sub;
  };
  CLI::App* install = named("install", "install the service, to run the lines of a configuration file");
  install->add_option("--config", o.config, "the configuration file; its log goes beside it")->required();
  install->add_option("--start", o.start, "auto: with Windows; demand: by service start")
      ->check(CLI::IsMember({"auto", "demand"}))
      ->capture_default_str();
  named("uninstall", "stop the service and remove it");
  named("start", "start the service and wait until it runs");
  named("stop", "stop every line with FreeDriver and wait until the service has stopped");
  named("reload", "read the configuration again, applied only when all of it is good");
  named("status", "the service's state");
  CLI::App* run = named("run", "what the service manager starts (not from a console)");
  // Bound to the same field as install's --config; only the verb that was given writes it, and
  // both require it.
  run->add_option("--config", o.config, "the configuration file")->required();
}

ServiceCommand::~ServiceCommand() = default;

// Gives nullopt when `service` was not on the command line, so that the caller can tell this from
// an exit code of 0. Otherwise the chosen verb's function does the work and its result is
// returned. It must come after parsing, since before that no verb is known.
std::optional<int> ServiceCommand::Run() {
  const Options& o = *options_;
  if (!o.command->parsed()) return std::nullopt;
  // Called without a filter, get_subcommands lists the subcommands that were parsed, not all those
  // defined.
  const std::string verb = o.command->get_subcommands().front()->get_name();
  if (verb == "install")
    return win::ServiceInstall(o.name, o.config, o.start == "auto" ? win::StartType::kAuto : win::StartType::kDemand,
                               runner_);
  if (verb == "uninstall") return win::ServiceUninstall(o.name);
  if (verb == "start") return win::ServiceStart(o.name);
  if (verb == "stop") return win::ServiceStop(o.name);
  if (verb == "reload") return win::ServiceReload(o.name);
  if (verb == "status") return win::ServiceStatus(o.name);
  // Only "run" is left here. A verb added in the constructor needs a branch of its own above, or
  // it would end up in ServiceRun.
  return win::ServiceRun(o.name, o.config, runner_);
}

}  // namespace gateway
