// kalvera-bench: plays the I/O host. Loads the driver by name, fills its parameter block,
// defines the channel with the reference kernel, starts the driver and shows the polled tags
// and the devices' counters. Without a transport it polls its own simulated controllers.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "Channel.h"
#include "ConfigFile.h"
#include "Console.h"
#include "OwnSimulator.h"
#include "Report.h"
#include "Services.h"
#include "Settings.h"
#include "TransportSettings.h"
#include "WriteCheck.h"

namespace {

using namespace bench;

// The handler does no more than set this flag, since little else is allowed inside a signal
// handler; Watch looks at it on each pass of its loop.
volatile std::sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }

// Exit codes: a failure while running, and input that was wrong.
constexpr int kRunFailed = 1;
constexpr int kBadInput = 2;
// Refresh of the live table and of the plain lines, in milliseconds; the loop looks for
// Ctrl-C and the end of the run every kTickMs.
constexpr int kTableRefreshMs = 500;
constexpr int kLineRefreshMs = 1000;
constexpr int kTickMs = 50;

// The option parser in main writes into these fields, and the values here stand when a flag is not
// given. BuildSettings then lays the given ones over the configuration file.
struct Options {
  std::string config;
  std::string transport;
  std::string port;
  int baud = 9600;
  std::string framing = "8N1";
  std::vector<std::string> devices;
  std::vector<std::string> tags;
  // These zeros are not settings: BuildSettings copies a field only when its flag was given, so an
  // absent flag leaves the file's value alone.
  int timeout_ms = 0, interval_ms = 0, read_retry = 0, write_retry = 0, lost_after = 0, scan_ms = 0;
  std::string trace_dir;
  std::string write;
  bool once = false;
  std::string format = "json";
  double duration_s = 0;
  bool allow_rejected = false;
  ServiceOptions services;
};

int Fail(int code, const std::string& what) {
  std::fprintf(stderr, "kalvera-bench: %s\n", what.c_str());
  return code;
}

// The settings from the configuration file, then each flag that was given over it.
bool BuildSettings(const Options& o, const CLI::App& app, Settings* s, std::string* error) {
  // The file is loaded first because the later steps overwrite what it set.
  if (!o.config.empty() && !LoadConfigFile(o.config, s, error)) return false;
  if (!o.transport.empty()) s->transport = o.transport;
  // Turns --port into the same link text as --transport: /dev/ttyUSB0 with the default speed and
  // framing becomes serial:/dev/ttyUSB0:9600:8N1. The option parser refuses the two flags
  // together, so neither silently hides the other.
  if (!o.port.empty()) s->transport = "serial:" + o.port + ":" + std::to_string(o.baud) + ":" + o.framing;
  if (!s->transport.empty()) {
    transport::Settings parsed;
    // Parsed just to reject a malformed text as wrong input; the text itself is what stays in the
    // settings.
    if (!transport::ParseSettings(s->transport, &parsed, error)) {
      *error = "transport '" + s->transport + "': " + *error;
      return false;
    }
  }
  if (!o.devices.empty()) {
    // The flags replace the file's whole list rather than adding to it: a single --device 1=5
    // leaves one device.
    s->devices.clear();
    for (const std::string& text : o.devices) {
      DeviceSetting device;
      if (!ParseDevice(text, &device, error)) {
        *error = "--device " + *error;
        return false;
      }
      s->devices.push_back(device);
    }
  }
  // Runs after the merge, so that a slot repeated in the file is caught as well as one repeated on
  // the command line.
  if (!CheckDevices(s->devices, error)) return false;
  if (!o.tags.empty()) s->tags = o.tags;
  // What counts is whether the flag was given, not its value: --interval 0 must be able to
  // override a pause of 20 from the file.
  if (app.count("--timeout")) s->timeout_ms = o.timeout_ms;
  if (app.count("--interval")) s->interval_ms = o.interval_ms;
  if (app.count("--read-retry")) s->read_retry = o.read_retry;
  if (app.count("--write-retry")) s->write_retry = o.write_retry;
  if (app.count("--lost-after")) s->lost_after = o.lost_after;
  if (app.count("--scan-ms")) s->scan_ms = o.scan_ms;
  if (!o.trace_dir.empty()) s->trace_dir = o.trace_dir;
  // An empty device list is accepted without a transport, because Run then supplies default
  // devices for its own simulator.
  if (!s->transport.empty() && s->devices.empty()) {
    *error = "no device for transport '" + s->transport + "': give --device SLOT=ADDRESS or \"devices\" in --config";
    return false;
  }
  return true;
}

// Position of the first tag with exactly this text, or -1, which Run takes as the sign to add the
// written tag.
int IndexOf(const std::vector<std::string>& tags, const std::string& tag) {
  for (size_t i = 0; i < tags.size(); ++i) {
    if (tags[i] == tag) return static_cast<int>(i);
  }
  return -1;
}

std::string RejectedTags(const Snapshot& snapshot) {
  std::string names;
  for (const TagState& t : snapshot.tags) {
    if (!t.accepted) names += (names.empty() ? "" : ", ") + t.address;
  }
  return names;
}

// Writes the parameter and judges the value read back; the messages go to standard error, so
// that a report on standard output stays clean.
int WriteAndReadBack(const Channel& channel, const Settings& settings, const WritePlan& plan) {
  const WriteOutcome outcome = WriteAndConfirm(channel, IndexOf(settings.tags, plan.tag), plan);
  if (!outcome.confirmed) return Fail(kRunFailed, outcome.message);
  std::fprintf(stderr, "%s\n", outcome.message.c_str());
  return 0;
}

// The write asked for, checked against the driver's own register list: 0, or the exit code
// after the error line.
int PlanWriteOption(const std::string& text, WritePlan* plan) {
  std::string tag, value, error;
  // The form is checked before the driver is loaded, so a typing error is reported without needing
  // the driver. A bad tag or value exits with 2, a driver that does not load with 1.
  if (!SplitWrite(text, &tag, &value, &error)) return Fail(kBadInput, "--write " + error);
  DriverModule driver;
  if (!driver.Load(&error)) return Fail(kRunFailed, error);
  if (!PlanWrite(tag, value, driver.Registers(), plan, &error)) return Fail(kBadInput, "--write " + error);
  return 0;
}

// Shows the channel until Ctrl-C or the end of the run: a table redrawn in place on a terminal,
// plain lines otherwise.
int Watch(const Channel& channel, const std::string& transport, double duration_s) {
  // Terminal sequences are tried only when standard output is a terminal; if they cannot be
  // enabled, plain lines are used.
  const bool table = StdoutIsTerminal() && EnableTerminalSequences();
  const int refresh_ms = table ? kTableRefreshMs : kLineRefreshMs;
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  if (table) std::fputs("\x1b[2J", stdout);
  while (!g_interrupted) {
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    if (duration_s > 0 && elapsed >= duration_s) break;
    if (now >= next) {
      Snapshot snapshot;
      std::string error;
      if (!channel.Read(&snapshot, &error)) return Fail(kRunFailed, error);
      // Each table starts at the top left corner and clears what lies below it, so a refresh
      // overwrites the one before without wiping the whole screen first.
      const std::string text = table ? "\x1b[H" + TableReport(snapshot, transport, elapsed) + "\x1b[J" : PlainReport(snapshot, elapsed);
      std::fputs(text.c_str(), stdout);
      std::fflush(stdout);
      // The due time advances in fixed steps, so the delays of reading and sleeping do not add up.
      next += std::chrono::milliseconds(refresh_ms);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
  }
  return 0;
}

// Settles the input first, then opens the channel, waits for one round, writes if asked and
// finally shows the result. A later step relies on the earlier ones: the tag list, for example,
// must be complete before Open receives the settings.
int Run(const Options& o, const CLI::App& app) {
  Settings settings;
  std::string error;
  if (!BuildSettings(o, app, &settings, &error)) return Fail(kBadInput, error);
  WritePlan write;
  if (!o.write.empty()) {
    if (const int code = PlanWriteOption(o.write, &write)) return code;
  }

  // Declared before the channel and therefore destroyed after it, so this object outlives the
  // channel that polls through its transport.
  OwnSimulator own;
  if (settings.transport.empty()) {
    if (settings.devices.empty()) settings.devices = DefaultDevices();
    if (!StartOwnSimulator(settings.devices, false, &own, &error)) return Fail(kRunFailed, error);
    settings.transport = own.transport;
  }
  // Has to follow the choice of devices, as the default tags are built from their slots.
  if (settings.tags.empty()) settings.tags = DefaultTags(settings.devices);
  // The written tag must be in the list to have an index for the read-back: --tag PV1:0 with
  // --write PARM1:0=350 gives two tags, the parameter at index 1.
  if (!o.write.empty() && IndexOf(settings.tags, write.tag) < 0) settings.tags.push_back(write.tag);

  // Installed before the channel opens, so that an interrupt during the opening or the first round
  // is remembered and ends Watch at its first check.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  Channel channel;
  if (!channel.Open(settings, &error)) return Fail(kRunFailed, error);
  Snapshot first;
  // The rejection check below needs a snapshot with a completed round; the wait is bounded by the
  // channel's own round limit.
  if (!channel.WaitForScans(1, channel.RoundLimitMs(), &first, &error)) return Fail(kRunFailed, error);
  const std::string rejected = RejectedTags(first);
  if (!rejected.empty() && !o.allow_rejected) {
    return Fail(kBadInput, "tag address rejected by the driver: " + rejected +
                               " (unknown register, unconfigured device slot or level out of range; --allow-rejected polls the rest)");
  }

  int status = 0;
  if (!o.write.empty()) status = WriteAndReadBack(channel, settings, write);
  if (status == 0 && o.once) {
    Snapshot scan;
    // Reads again instead of using first, which was taken before the write.
    if (!channel.Read(&scan, &error)) return Fail(kRunFailed, error);
    const std::string text = o.format == "csv" ? CsvReport(scan) : JsonReport(scan, settings.transport);
    std::fputs(text.c_str(), stdout);
  } else if (status == 0 && (o.write.empty() || o.duration_s > 0)) {
    // Reached without --write, or with it when a --duration above 0 was given; otherwise a write
    // ends after its read-back.
    status = RunServices(channel, settings, own.simulator != nullptr, o.services,
                         [&] { return Watch(channel, settings.transport, o.duration_s); });
  }
  const uint8_t stop = channel.Close();
  // A stop error is reported only if status is still 0; otherwise the earlier failure keeps its
  // exit code.
  if (stop != 0 && status == 0) return Fail(kRunFailed, "FreeDriver answered " + std::to_string(stop));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"The bench host: polls panel process controllers through the driver KALVERA.dll and the reference "
               "kernel, as the I/O host does. Without a transport it starts three simulated controllers itself."};
  app.footer(
      "\nExamples:\n"
      "  kalvera-bench                                  poll three simulated controllers\n"
      "  kalvera-bench --once --format json             one full scan as JSON\n"
      "  kalvera-bench --port /dev/ttyUSB0 --baud 9600 --framing 8N1 --device 1=5 --tag PV1:0 --tag PARM1:25\n"
      "  kalvera-bench --transport tcp:192.168.1.20:4001 --device 1=5 --write PARM1:0=350\n"
      "  kalvera-bench --config channel.json --trace-dir logs --duration 60\n");
  Options o;
  app.add_option("--config", o.config, "JSON file with transport, devices, tags, timeout, interval, readRetry, "
                                       "writeRetry, lostAfter, scanMs, traceDir; flags given as well win");
  auto* transport = app.add_option("--transport", o.transport, "serial:/dev/ttyUSB0:9600:8N1, COM3:9600:8N1 or tcp:HOST:PORT");
  auto* port = app.add_option("--port", o.port, "serial device of the RS-485 adapter, e.g. /dev/ttyUSB0 or COM3");
  port->excludes(transport);
  // Speed and framing are part of the text given to --transport, so these two flags are accepted
  // only together with --port.
  app.add_option("--baud", o.baud, "line speed with --port, bits per second")->capture_default_str()->needs(port);
  app.add_option("--framing", o.framing, "data bits, parity (N/E/O), stop bits with --port")->capture_default_str()->needs(port);
  app.add_option("--device", o.devices, "SLOT=ADDRESS: the instrument at ADDRESS in device slot SLOT (repeatable)");
  app.add_option("--tag", o.tags, "a tag address to poll, e.g. PV1:0, PARM1:25, ALARM2:0.3, COMMLINK, DEVICELINK1: (repeatable)");
  app.add_option("--timeout", o.timeout_ms, "time-out of each request, ms (300)")->check(CLI::Range(1, kMaxTimeoutMs));
  app.add_option("--interval", o.interval_ms, "pause between transactions, ms (0)")->check(CLI::Range(0, kMaxIntervalMs));
  app.add_option("--read-retry", o.read_retry, "retries of a read (1)")->check(CLI::Range(0, kMaxRetry));
  app.add_option("--write-retry", o.write_retry, "retries of a write (1)")->check(CLI::Range(0, kMaxRetry));
  app.add_option("--lost-after", o.lost_after, "failed transactions before a device counts as lost (3)")
      ->check(CLI::Range(1, kMaxLostAfter));
  app.add_option("--scan-ms", o.scan_ms, "shortest round over all tags, ms (the kernel's default)")
      ->check(CLI::Range(0, kMaxScanMs));
  app.add_option("--trace-dir", o.trace_dir, "write the frame trace to a log file in DIR");
  app.add_option("--write", o.write,
                 "TAG=VALUE: write a parameter (PARM tags only, -9999..30000 as the driver lists it), e.g. "
                 "PARM1:0=350, and show it read back; a fraction is rounded to the nearest integer, halves to "
                 "even (12.5 is sent as 12); values above 9999 read back less 65536 (10000 reads back as -55536), "
                 "which counts as confirmed. Messages about the write go to standard error");
  app.add_flag("--once", o.once, "print one full scan and exit");
  app.add_option("--format", o.format, "output of --once")->check(CLI::IsMember({"json", "csv"}))->capture_default_str();
  app.add_option("--duration", o.duration_s, "stop after S seconds")->check(CLI::Range(0.0, 1e6));
  app.add_flag("--allow-rejected", o.allow_rejected, "poll the accepted tags when some address is rejected");
  AddServiceOptions(app, &o.services);
  // This macro returns from main itself on --help or a parse error, so Run is reached only with
  // options that passed their checks.
  CLI11_PARSE(app, argc, argv);
  return Run(o, app);
}
