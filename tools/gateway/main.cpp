// kalvera-gateway: polls several lines of panel process controllers from one configuration
// file, each line a channel of its own through the driver and the reference kernel, unattended:
// it tells the service manager when it is ready and how the lines are, reads the file again on
// SIGHUP and stops every line with FreeDriver on SIGTERM (on Windows: as a service, on the
// manager's parameter change and stop; from a console, Ctrl-C stops it).
#include <CLI/CLI.hpp>

#include <chrono>
#include <string>

#include "BashCompletion.h"
#include "DriverModule.h"
#include "ExitCode.h"
#include "Gateway.h"
#include "GatewayConfig.h"
#include "GatewayModbus.h"
#include "GatewayServices.h"
#include "Log.h"
#include "Metrics.h"
#include "MetricsServer.h"
#include "ProcessText.h"
#include "ServiceCommand.h"
#include "ServiceControl.h"
#include "TagCheck.h"

namespace {

using namespace gateway;
using Clock = std::chrono::steady_clock;

// How often the main loop looks at the lines and the signals when the watchdog asks for no
// more.
constexpr std::chrono::milliseconds kTick{500};

const char* const kFooter =
    "\nConfiguration:\n"
    "  one JSON file: the lines (each with its transport, devices, tags and timing) and the web, mqtt,\n"
    "  modbus, metrics and recorder sections; kalvera-gateway.schema.json describes every key\n"
    "\nSignals:\n"
    "  SIGHUP   read the file again, applied only when all of it is good (unchanged lines poll on)\n"
    "  SIGTERM  stop every line with FreeDriver and end with 0\n"
    "\nExit codes:\n"
    "  0  --check found the file good; the service was stopped\n"
    "  1  failure while running: the driver cannot be loaded, a service cannot start, a line's frame\n"
    "     trace or the log cannot be written\n"
    "  2  bad input: the configuration file (one line per error), the command line\n"
    "\nExamples:\n"
    "  kalvera-gateway --check /etc/kalvera/gateway.json      check a configuration, one line per error\n"
    "  kalvera-gateway --config /etc/kalvera/gateway.json     run the lines it lists until SIGTERM\n"
    "  systemctl reload kalvera-gateway                       read the configuration again\n"
    "  kalvera-gateway --modbus-map                           the Modbus register map of each unit\n";

// The file read and checked whole, with the driver's check of the tags of every line that
// `running` (null: none) does not run as it is. Answers the exit code: 0 when `config` holds it, 2 after one line per
// error, 1 when the driver cannot judge the tags.
int ReadChecked(const std::string& path, const Gateway* running, GatewayConfig* config, Log* log) {
  bench::DriverModule driver;
  if (const kalvera::Result<void> loaded = driver.Load(); !loaded) {
    log->Error(loaded.Error());
    return exit_code::kRunFailed;
  }
  std::string failure;
  std::vector<std::string> registers;
  for (const bench::RegisterRange& r : driver.Registers()) registers.push_back(r.name);
  GatewayConfig read;
  std::vector<std::string> errors = LoadGatewayConfig(path, registers, &read);
  if (errors.empty()) {
    std::vector<const LineConfig*> lines;
    if (running) lines = NewOrChangedLines(*running, read);
    else
      for (const LineConfig& line : read.lines) lines.push_back(&line);
    kalvera::Result<std::vector<std::string>> rejected = CheckTagsWithDriver(path, lines);
    if (!rejected) {
      log->Error(rejected.Error());
      return exit_code::kRunFailed;
    }
    errors = std::move(*rejected);
  }
  for (const std::string& error : errors) log->Error(error);
  if (!errors.empty()) return exit_code::kBadInput;
  *config = std::move(read);
  return exit_code::kDone;
}

int Check(const std::string& path) {
  Log log;
  GatewayConfig config;
  const int code = ReadChecked(path, nullptr, &config, &log);
  if (code != exit_code::kDone) return code;
  // A file that this build cannot serve whole is not good here: its run would refuse it.
  if (const std::string refused = ModbusNotServed(config); !refused.empty()) {
    log.Error(refused);
    return exit_code::kBadInput;
  }
  log.Info(path + ": good, " + std::to_string(config.lines.size()) + (config.lines.size() == 1 ? " line" : " lines"));
  return code;
}

// The figures' endpoint on a listener of its own, as metrics.listen says: started, moved to
// another address, or stopped.
class OwnMetricsListener {
 public:
  explicit OwnMetricsListener(const Gateway* gateway) : gateway_(gateway) {}

  // Fails with the reason when the listener `config` asks for cannot be had; a listener that
  // served before then serves on.
  kalvera::Result<void> Follow(const GatewayConfig& config) {
    std::optional<bench::ListenAddress> wanted;
    if (config.metrics && config.metrics->enabled) wanted = config.metrics->listen;
    if (!wanted) {
      server_.reset();
      return {};
    }
    if (server_ && server_->Listen().host == wanted->host && server_->Listen().port == wanted->port) return {};
    std::optional<bench::ListenAddress> before;
    if (server_) before = server_->Listen();
    server_.reset();  // the new address may be the one served now
    const kalvera::Result<void> listening = Listen(*wanted);
    // The address served before serves on, if it can be had again.
    if (!listening && before) static_cast<void>(Listen(*before));
    return listening;
  }

  int Port() const { return server_ ? server_->Port() : 0; }

 private:
  kalvera::Result<void> Listen(const bench::ListenAddress& at) {
    const Gateway* gateway = gateway_;
    auto next =
        std::make_unique<MetricsServer>(at, [gateway] { return GatewayMetrics(*gateway, KALVERA_BUILD_VERSION); });
    if (kalvera::Result<void> started = next->Start(); !started) return started;
    server_ = std::move(next);
    return {};
  }

  const Gateway* gateway_;
  std::unique_ptr<MetricsServer> server_;
};

class Service {
 public:
  Service(std::string path, ServiceControl* control, LogSink* sink = nullptr)
      : path_(std::move(path)),
        control_(control),
        log_(sink),
        gateway_(&log_),
        services_(gateway_, &log_, KALVERA_BUILD_VERSION),
        metrics_(&gateway_) {}

  int Run() {
    GatewayConfig config;
    if (const int code = ReadChecked(path_, nullptr, &config, &log_)) return code;
    if (const kalvera::Result<void> metrics = metrics_.Follow(config); !metrics) {
      log_.Error(metrics.Error());
      return exit_code::kRunFailed;
    }
    SayMetrics(config);
    log_.Info(path_ + ": " + DescribeApply(gateway_.Apply(config)));
    // A service that cannot start at all (its address taken) ends the run, as a bad file would.
    if (!services_.Apply(config)) {
      services_.StopAll();
      gateway_.StopAll();
      log_.Error("a service cannot start; the run ends");
      return exit_code::kRunFailed;
    }
    // Ready once every line has been started: polling, or its next start scheduled. A reload
    // asked for meanwhile follows.
    bool reload = false;
    while (!gateway_.AllAttempted()) {
      const Request request = control_->Wait(std::chrono::milliseconds(50));
      if (request == Request::kStop) return Stop();
      reload = reload || request == Request::kReload;
    }
    control_->Ready(gateway_.StatusText());
    log_.Info("ready: " + gateway_.StatusText());
    next_status_ = Clock::now() + StatusEvery();
    for (;;) {
      const Request request = reload ? Request::kReload : control_->Wait(kTick);
      reload = false;
      if (request == Request::kStop) return Stop();
      if (request == Request::kReload) Reload();
      // An output that cannot be written ends the run, after FreeDriver on every line.
      if (const std::string failure = gateway_.OutputFailure(); !failure.empty() || log_.Failed()) {
        control_->Stopping();
        services_.StopAll();
        gateway_.StopAll();
        log_.Error((failure.empty() ? std::string("the log cannot be written") : failure) + "; the run ends");
        return exit_code::kRunFailed;
      }
      control_->Status(gateway_.StatusText());
      LogStatus();
    }
  }

 private:
  void Reload() {
    control_->Reloading();
    log_.Info("reloading " + path_);
    GatewayConfig config;
    if (ReadChecked(path_, &gateway_, &config, &log_) == exit_code::kDone) {
      log_.Info("reloaded: " + DescribeApply(gateway_.Apply(config)));
      const kalvera::Result<void> metrics = metrics_.Follow(config);
      if (metrics) SayMetrics(config);
      else
        log_.Error(metrics.Error() +
                   (metrics_.Port() ? "; /metrics is served where it was" : "; /metrics is not served"));
      // A service that cannot start now is off until a reload starts it; the lines poll on.
      if (!services_.Apply(config)) log_.Warning("a service did not start; the lines poll on");
      next_status_ = Clock::now() + StatusEvery();
    } else {
      log_.Warning("reload refused: the configuration in force is unchanged");
    }
    control_->Ready(gateway_.StatusText());
  }

  int Stop() {
    control_->Stopping();
    log_.Info("stopping every line");
    services_.StopAll();
    gateway_.StopAll();
    log_.Info("stopped");
    return log_.Failed() ? exit_code::kRunFailed : exit_code::kDone;
  }

  void SayMetrics(const GatewayConfig& config) {
    if (!metrics_.Port()) return;
    const std::string& host = config.metrics->listen->host;
    log_.Info("metrics at http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
              std::to_string(metrics_.Port()) + "/metrics");
  }

  std::chrono::seconds StatusEvery() const { return std::chrono::seconds(gateway_.Config().status_every_s); }

  void LogStatus() {
    if (StatusEvery().count() == 0 || Clock::now() < next_status_) return;
    next_status_ += StatusEvery();
    for (const Line* line : gateway_.Lines()) log_.Info(line->TakeStatus());
  }

  std::string path_;
  ServiceControl* control_;
  Log log_;
  Gateway gateway_;
  GatewayServices services_;
  OwnMetricsListener metrics_;  // after the gateway, whose lines it shows
  Clock::time_point next_status_;
};

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();  // before any thread starts
  bench::PrepareStandardStreams();
  bench::Utf8Arguments arguments(argc, argv);

  CLI::App app{
      "The gateway: polls several lines of panel process controllers through the driver KALVERA.dll and the "
      "reference kernel, each line a channel of its own, as a service configured by one JSON file."};
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("kalvera-gateway ") + KALVERA_BUILD_VERSION);
  std::string config, check;
  auto* run = app.add_option("--config", config, "run the lines of this configuration file until SIGTERM");
  app.add_option("--check", check, "check this configuration file (one line per error) and exit: 0 good, 2 not")
      ->excludes(run);
  bool modbus_map = false;
  app.add_flag("--modbus-map", modbus_map, "print the Modbus register map of each device and exit");
  ServiceCommand service(&app, {Check, [](const std::string& path, ServiceControl* control, LogSink* sink) {
                                  return Service(path, control, sink).Run();
                                }});
  if (const std::optional<int> code =
          completion::PrintIfAsked(app, "kalvera-gateway", arguments.Count(), arguments.Values()))
    return *code;
  try {
    app.parse(arguments.Count(), arguments.Values());
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    Log().Error(OneLine(e.what()) + " (--help lists the options)");
    return exit_code::kBadInput;
  }
  if (modbus_map) return PrintModbusMap();
  if (const std::optional<int> code = service.Run()) return *code;
  if (!check.empty()) return Check(check);
  if (config.empty()) {
    Log().Error("give --config FILE to run, or --check FILE (--help lists the options)");
    return exit_code::kBadInput;
  }
  return Service(config, ConsoleControl().get()).Run();
}
