// kalvera-bench: plays the I/O host. Loads the driver by name, fills its parameter block,
// defines the channel with the reference kernel, starts the driver and shows the polled tags
// and the devices' counters. Without a transport it polls its own simulated controllers.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "ChannelSession.h"
#include "CommandLine.h"
#include "DriverModule.h"
#include "HealthCommand.h"
#include "OptionSettings.h"
#include "Options.h"
#include "OutputFile.h"
#include "OwnSimulator.h"
#include "ParamsCommand.h"
#include "ProcessText.h"
#include "Report.h"
#include "ScanCommand.h"
#include "SerialPorts.h"
#include "Series.h"
#include "Services.h"
#include "Settings.h"
#include "TagAddress.h"
#include "Watch.h"
#include "WriteCheck.h"

namespace {

using namespace bench;

volatile std::sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }

// A scan waits this long for each address, in milliseconds: instruments answer within a few
// tens of milliseconds, and the silent addresses make up most of a scan's time.
constexpr int kScanTimeoutMs = 100;

int IndexOf(const std::vector<std::string>& tags, const std::string& tag) {
  for (size_t i = 0; i < tags.size(); ++i) {
    if (SameTag(tags[i], tag)) return static_cast<int>(i);
  }
  return -1;
}

// The addresses of the tags that `pick` selects, separated by commas.
template <class Pick>
std::string TagNames(const Snapshot& snapshot, Pick pick) {
  std::string names;
  for (const TagState& t : snapshot.tags) {
    if (pick(t)) names += (names.empty() ? "" : ", ") + t.address;
  }
  return names;
}

// Writes the parameter and judges the value read back; the messages go to standard error, so
// that a report on standard output stays clean.
int WriteAndReadBack(const ChannelSession& channel, const Settings& settings, const WritePlan& plan) {
  const WriteOutcome outcome = WriteAndConfirm(channel, IndexOf(settings.tags, plan.tag), plan);
  if (!outcome.confirmed) return Fail(kRunFailed, outcome.message);
  ErrorLine(outcome.message);
  return 0;
}

// The write asked for, checked against the driver's own register list: 0, or the exit code
// after the error line.
int PlanWriteOption(const std::string& text, const std::vector<RegisterRange>& registers, WritePlan* plan) {
  const kalvera::Result<WriteText> split = SplitWrite(text);
  if (!split) return Fail(kBadInput, "--write " + split.Error());
  kalvera::Result<WritePlan> planned = PlanWrite(split->tag, split->value, registers);
  if (!planned) return Fail(kBadInput, "--write " + planned.Error());
  *plan = std::move(*planned);
  return 0;
}

int ListPorts() {
  std::string list;
  const std::vector<SerialPort> ports = ListSerialPorts();
  for (const SerialPort& p : ports) list += p.name + (p.detail.empty() ? "" : "  " + p.detail) + "\n";
  if (const kalvera::Result<void> written = WriteStandardOutput(list); !written)
    return Fail(kRunFailed, written.Error());
  if (ports.empty()) ErrorLine("kalvera-bench: no serial port found");
  return kDone;
}

// The scan asked for: its addresses, speeds and time-out; the own simulated controllers when
// no link is given.
int Scan(const Options& o, const Settings& settings) {
  ScanPlan plan;
  kalvera::Result<std::vector<uint8_t>> addresses = sim::ParseAddressList(o.scan->empty() ? "1-32" : *o.scan);
  if (!addresses) return Fail(kBadInput, "--scan " + addresses.Error());
  plan.addresses = std::move(*addresses);
  if (!o.baud.empty()) {
    kalvera::Result<std::vector<int>> bauds = ParseBaudList(o.baud);
    if (!bauds) return Fail(kBadInput, bauds.Error());
    plan.bauds = std::move(*bauds);
  }
  plan.timeout_ms = o.timeout_ms.value_or(kScanTimeoutMs);
  plan.read_retry = o.read_retry.value_or(0);
  plan.transport = settings.transport;
  OwnSimulator own;
  if (plan.transport.empty()) {
    if (const kalvera::Result<void> started = StartOwnSimulator(DefaultDevices(), false, &own); !started)
      return Fail(kRunFailed, started.Error());
    plan.transport = own.transport;
    SaySimulated("scanning", DefaultDevices());
  }
  return RunScanCommand(plan, o.save, &g_interrupted);
}

// Polls the channel: the write asked for, then one scan (--once) or a watch until the run ends.
// Every way out after the channel opened stops the driver (FreeDriver) first.
int Poll(const Options& o, const ServiceOptions& services, Settings settings) {
  DriverModule driver;
  if (const kalvera::Result<void> loaded = driver.Load(); !loaded) return Fail(kRunFailed, loaded.Error());
  const std::vector<RegisterRange> registers = driver.Registers();
  WritePlan write;
  if (!o.write.empty()) {
    if (const int code = PlanWriteOption(o.write, registers, &write)) return code;
  }

  if (o.format == "json" && !o.once) return Fail(kBadInput, "--format json needs --once; a series is csv or jsonl");
  if (!o.output.empty() && o.format.empty()) return Fail(kBadInput, "--output needs --format csv, jsonl or json");
  OutputFile output;
  if (const kalvera::Result<void> opened = output.Open("--output", o.output); !opened)
    return Fail(kBadInput, opened.Error());
  OutputFile page;
  if (const kalvera::Result<void> opened = page.Open("--report", o.report); !opened)
    return Fail(kBadInput, opened.Error());

  const bool simulated = settings.transport.empty();
  OwnSimulator own;
  if (simulated) {
    if (settings.devices.empty()) settings.devices = DefaultDevices();
    if (const kalvera::Result<void> started = StartOwnSimulator(settings.devices, false, &own); !started)
      return Fail(kRunFailed, started.Error());
    settings.transport = own.transport;
  }
  if (settings.tags.empty()) {
    std::vector<std::string> names;
    for (const RegisterRange& r : registers) names.push_back(r.name);
    settings.tags = DefaultTags(settings.devices, names);
  }
  if (!o.write.empty() && IndexOf(settings.tags, write.tag) < 0) settings.tags.push_back(write.tag);
  // The health report shows the trace's last lines: a run that keeps none traces to a directory
  // of its own, removed when the run ends.
  health::TemporaryTrace trace;
  if (!o.report.empty() && settings.trace_dir.empty()) {
    if (const kalvera::Result<void> made = trace.Make(); !made) return Fail(kRunFailed, made.Error());
    settings.trace_dir = trace.Path();
  }

  ChannelSession channel;
  if (const kalvera::Result<void> opened = channel.Open(settings); !opened) return Fail(kRunFailed, opened.Error());
  const kalvera::Result<Snapshot> scanned = channel.WaitForScans(1, channel.RoundLimitMs());
  if (!scanned) return Fail(kRunFailed, scanned.Error());
  const Snapshot& first = *scanned;
  const std::string rejected = TagNames(first, [](const TagState& t) { return !t.accepted; });
  if (!rejected.empty() && !o.allow_rejected) {
    return Fail(
        kBadInput,
        "tag address rejected by the driver: " + rejected +
            " (unknown register, unconfigured device slot or level out of range; --allow-rejected polls the rest)");
  }
  if (TagNames(first, [](const TagState& t) { return t.accepted; }).empty()) {
    return Fail(kBadInput, "--allow-rejected leaves no tag to poll: the driver rejects every one (" + rejected + ")");
  }

  // Said once the input is found good, so that bad input still ends with its one line.
  bool announced = !simulated;
  const auto announce = [&] {
    if (!announced) SaySimulated("polling", settings.devices);
    announced = true;
  };
  int status = kDone;
  if (!o.write.empty() || o.once) announce();
  if (!o.write.empty()) status = WriteAndReadBack(channel, settings, write);
  if (status == 0 && o.health) {
    const double seconds = o.duration_s > 0 ? o.duration_s : health::kDefaultSeconds;
    status = RunServices(channel, settings, simulated, services, [&] {
      announce();
      return health::RunHealth(
          channel, settings,
          {settings.transport, simulated, seconds, o.report.empty() ? nullptr : &page, trace.Path().empty()},
          &g_interrupted);
    });
  } else if (status == 0 && o.once) {
    const kalvera::Result<Snapshot> read = channel.Read();
    if (!read) return Fail(kRunFailed, read.Error());
    const Snapshot& scan = *read;
    const WallTime now = std::chrono::system_clock::now();
    const std::string text = o.format == "csv"     ? CsvReport(scan, now)
                             : o.format == "jsonl" ? SeriesJsonLine(scan, now, simulated)
                                                   : JsonReport(scan, settings.transport, simulated, now);
    const std::string missing = TagNames(scan, [](const TagState& t) { return t.accepted && t.value.is_null(); });
    if (const kalvera::Result<void> written = output.Write(text); !written) status = Fail(kRunFailed, written.Error());
    else if (!missing.empty())
      status = Fail(kRunFailed, "no value after a full scan (no device answered for them): " + missing);
  } else if (status == 0 && (o.write.empty() || o.duration_s > 0)) {
    status = RunServices(channel, settings, simulated, services, [&] {
      announce();
      return Watch(channel, {settings.transport, simulated, o.duration_s, o.format, &output}, &g_interrupted);
    });
  }
  const uint8_t stop = channel.Close();
  if (status == 0) {
    if (const kalvera::Result<void> closed = output.Close(); !closed) return Fail(kRunFailed, closed.Error());
    if (const kalvera::Result<void> closed = page.Close(); !closed) return Fail(kRunFailed, closed.Error());
  }
  if (stop != 0 && status == 0) return Fail(kRunFailed, "FreeDriver answered " + std::to_string(stop));
  return status;
}

int Run(const Options& o, const ServiceOptions& services, const ParamsOptions& params) {
  if (o.list_ports) return ListPorts();
  const std::string misfit = CheckServiceOptions(services);
  if (!misfit.empty()) return Fail(kBadInput, misfit);
  kalvera::Result<Settings> built = BuildSettings(o);
  if (!built) return Fail(kBadInput, built.Error());
  Settings settings = std::move(*built);
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
#ifdef SIGXFSZ
  // A file that reaches the size limit fails its write (and the run ends with one line) instead
  // of ending the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  if (ParamsChosen(params)) return RunParamsCommand(params, std::move(settings), &g_interrupted);
  if (o.scan) return Scan(o, settings);
  if (!o.save.empty()) return Fail(kBadInput, "--save needs --scan");
  return Poll(o, services, std::move(settings));
}

// What is still held for standard output (CLI11's help goes there too) reaches it, or the exit
// code says it did not.
// A run that failed has said so already, in its one line.
int Flushed(int code) {
  std::cout.flush();
  errno = 0;
  if ((std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout) || code != kDone) return code;
  const int reason = errno;
  return Fail(kRunFailed, std::string("standard output: cannot be written") +
                              (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string()));
}

}  // namespace

int main(int argc, char** argv) {
  PrepareStandardStreams();
  Utf8Arguments arguments(argc, argv);
  CLI::App app{
      "The bench host: polls panel process controllers through the driver KALVERA.dll and the reference "
      "kernel, as the I/O host does. Without a transport it starts three simulated controllers itself."};
  Options options;
  DefineOptions(&app, &options);
  ServiceOptions services;
  AddServiceOptions(app, &services);
  ParamsOptions params;
  DefineParamsCommand(&app, &params);
  if (const std::optional<int> code = ParseCommandLine(&app, arguments.Count(), arguments.Values()))
    return Flushed(*code);
  return Flushed(Run(options, services, params));
}
