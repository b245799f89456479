/*
 * Turns the command line into an Options value through CLI11. DefineOptions binds each flag to a
 * field of the Options it is given, so that object must still exist when ParseCommandLine runs the
 * parser on the same app. The check functions follow CLI11's validator convention, in which an
 * empty text accepts the value and anything else is the reason for refusing it. Which options need
 * or exclude one another is declared beside them, so the parser refuses a bad combination itself.
 * A parser error ends up in Fail as one line with kBadInput, while a parse that lets the program
 * go on answers nullopt.
 */
#include "CommandLine.h"

#include <cmath>
#include <cstdio>

#include "BashCompletion.h"
#include "ProcessText.h"
#include "Settings.h"

namespace bench {

namespace {

// The longest run --duration takes, in seconds (about eleven days).
constexpr double kMaxDurationS = 1e6;

// CLI11 prints this after the option list. The figures in it (exit codes, the write range, 1 MB,
// 1000 tags) are typed out as text and do not follow the constants in the code, so a change to one
// has to be repeated here.
const char* const kFooter =
    "\nWrites: only parameters (PARM tags) are written, within the range the driver lists (-9999..30000).\n"
    "  A fraction is rounded to the nearest integer, halves to even (12.5 is sent as 12). The instrument\n"
    "  keeps 16 bits and the driver reads a parameter above 9999 as negative: 10000 reads back as\n"
    "  10000 - 65536 = -55536, which counts as confirmed. Write messages go to standard error.\n"
    "\nExit codes:\n"
    "  0  done: the run ended (--duration, Ctrl-C), the scan or the write is complete, the health\n"
    "     report is written (whatever it found)\n"
    "  1  failure while running: the line cannot be opened, no complete scan, a tag without a value\n"
    "     after --once, a write not confirmed (no answer, replies that do not confirm it), a scan\n"
    "     nobody answered, FreeDriver not clean, an output, the health report or the trace that\n"
    "     cannot be written\n"
    "  2  bad input: an unknown or malformed option, an empty or blank value, a value out of range,\n"
    "     an option that would do nothing (--token without --serve, --scan with --once, ...), a tag\n"
    "     the driver rejects, a write the bench host does not allow, a configuration file that cannot\n"
    "     be used (no transport, over 1 MB), more than 1000 tags\n"
    "\nWithout --port, --transport or --config the bench host polls its own simulated instruments,\n"
    "  and says so on standard error, in the JSON (\"simulated\": true) and in the table's heading.\n"
    "\nExamples:\n"
    "  kalvera-bench                                  poll three simulated controllers\n"
    "  kalvera-bench --once --format json             one full scan as JSON\n"
    "  kalvera-bench --port /dev/ttyUSB0 --baud 9600 --framing 8N1 --device 1=5 --tag PV1:0 --tag PARM1:25\n"
    "  kalvera-bench --transport tcp:192.168.1.20:4001 --device 1=5 --write PARM1:0=350\n"
    "  kalvera-bench --config channel.json --trace-dir logs --duration 60\n"
    "  kalvera-bench --port /dev/ttyUSB0 --scan 1-32 --baud 9600,19200 --save channel.json\n"
    "  kalvera-bench --list-ports\n"
    "  kalvera-bench --config channel.json --health --duration 120 --report line.html\n";

// A duration is a positive, finite number of seconds.
std::string CheckDuration(const std::string& text) {
  char* end = nullptr;
  // strtod stops at the first character it cannot use: for "60s" `end` points at the "s" and the
  // text is refused, for "abc" it stays at the start, and "1e3" passes as 1000.
  const double value = std::strtod(text.c_str(), &end);
  // strtod also reads "inf" and "nan". The isfinite test is needed for the latter, because NaN
  // compares false with both bounds and would otherwise pass.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || value <= 0 || value > kMaxDurationS)
    return "expected a number of seconds above 0 and at most " + std::to_string(static_cast<long>(kMaxDurationS));
  return std::string();
}

// A trace file's largest size: a finite number of megabytes within the kernel's bounds.
std::string CheckMegabytes(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The same whole-text and finite tests as in CheckDuration, but here the lower bound itself is
  // accepted.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || value < kMinTraceMegabytes ||
      value > kMaxTraceMegabytes)
    return "expected a number of megabytes " + MegabyteRange();
  return std::string();
}

// CLI11's messages can run over several lines, while a failure is told in one. Each break
// character becomes one space, so "a\r\nb\n" ends as "a", two spaces and "b", the trailing space
// being dropped.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

// Taken as given, an empty text would quietly stand for the option left out.
std::string CheckNotBlank(const std::string& text) {
  // An empty text has no character to find either, so the one search covers both the empty and the
  // blank case.
  return text.find_first_not_of(" \t\r\n") == std::string::npos ? "an empty or blank value names nothing" : "";
}

// Answers the code it was given, so that a caller can report and leave in one return statement.
int Fail(int code, const std::string& what) {
  ErrorLine(exit_code::FailureLine("kalvera-bench", what));
  return code;
}

// CLI11 keeps the addresses of the fields and fills them during the parse. The optional fields
// stay empty when their flag is absent, which tells "not given" apart from a given 0. The options
// kept in local variables are those that a later needs or excludes names.
void DefineOptions(CLI::App* app, Options* o) {
  app->footer(kFooter);
  app->set_version_flag("--version", std::string("kalvera-bench ") + KALVERA_BUILD_VERSION);
  app->add_option(
         "--config", o->config,
         "JSON file with transport, devices, tags, timeout, interval, readRetry, "
         "writeRetry, lostAfter, scanMs, traceDir (relative to the file), traceMaxSize; flags given as well win")
      ->check(CheckNotBlank);
  auto* transport =
      app->add_option("--transport", o->transport, "serial:/dev/ttyUSB0:9600:8N1, COM3:9600:8N1 or tcp:HOST:PORT")
          ->check(CheckNotBlank);
  auto* port = app->add_option("--port", o->port, "serial device of the RS-485 adapter, e.g. /dev/ttyUSB0 or COM3")
                   ->check(CheckNotBlank);
  // CLI11 makes an exclusion mutual, so declaring it on one of the two options is enough.
  port->excludes(transport);
  // Kept as text because with --scan it may hold a list. Only blankness is checked here; the
  // numbers are still unread after the parse.
  app->add_option("--baud", o->baud,
                  "line speed with --port, bits per second (9600); with --scan a list, e.g. 9600,19200")
      ->check(CheckNotBlank);
  // The need for --port applies only when --framing is actually given, so the preset 8N1 does not
  // demand a port.
  app->add_option("--framing", o->framing, "data bits, parity (N/E/O), stop bits with --port")
      ->capture_default_str()
      ->check(CheckNotBlank)
      ->needs(port);
  // The check runs on each value given, but it does not look at the SLOT=ADDRESS form.
  auto* device = app->add_option("--device", o->devices,
                                 "SLOT=ADDRESS: the instrument at ADDRESS in device slot SLOT (repeatable)")
                     ->check(CheckNotBlank);
  auto* tag =
      app->add_option("--tag", o->tags,
                      "a tag address to poll, e.g. PV1:0, PARM1:25, ALARM2:0.3, COMMLINK, DEVICELINK1: (repeatable; "
                      "at most " +
                          std::to_string(kMaxTags) + ")")
          ->check(CheckNotBlank);
  // CLI::Range includes both ends, so --timeout 0 is refused here while --interval 0 below is
  // accepted.
  app->add_option("--timeout", o->timeout_ms, "time-out of each request, ms (300)")
      ->check(CLI::Range(1, kMaxTimeoutMs));
  auto* interval = app->add_option("--interval", o->interval_ms, "pause between transactions, ms (0)")
                       ->check(CLI::Range(0, kMaxIntervalMs));
  app->add_option("--read-retry", o->read_retry, "retries of a read (1)")->check(CLI::Range(0, kMaxRetry));
  auto* write_retry =
      app->add_option("--write-retry", o->write_retry, "retries of a write (1)")->check(CLI::Range(0, kMaxRetry));
  auto* lost_after =
      app->add_option("--lost-after", o->lost_after, "failed transactions before a device counts as lost (3)")
          ->check(CLI::Range(1, kMaxLostAfter));
  auto* scan_ms = app->add_option("--scan-ms", o->scan_ms, "shortest round over all tags, ms (the kernel's default)")
                      ->check(CLI::Range(0, kMaxScanMs));
  auto* trace_dir =
      app->add_option("--trace-dir", o->trace_dir, "write the frame trace to a log file in DIR (created when missing)")
          ->check(CheckNotBlank);
  auto* trace_max =
      app->add_option("--trace-max-size", o->trace_max_mb,
                      "largest size of the trace file in MB (10); a full file becomes FILE.1 (FILE.1 becomes FILE.2, "
                      "up to FILE.3) and a new one begins")
          ->check(CheckMegabytes);
  auto* write =
      app->add_option("--write", o->write,
                      "TAG=VALUE: write a parameter, e.g. PARM1:0=350, and show it read back (see Writes below)")
          ->check(CheckNotBlank);
  auto* once = app->add_flag("--once", o->once, "print one full scan and exit");
  // No default is set, since the meaning of a missing format depends on --once. IsMember compares
  // exactly, so "JSON" is refused.
  auto* format = app->add_option("--format", o->format,
                                 "with --once: json (the default), csv (a row per tag) or jsonl; without --once a time "
                                 "series, one row per round: csv (a header line first) or jsonl")
                     ->check(CLI::IsMember({"json", "csv", "jsonl"}));
  auto* output = app->add_option("--output", o->output, "write the --format output to FILE instead of standard output")
                     ->check(CheckNotBlank);
  // The check sees only values from the command line: --duration 0 is refused, yet the field's
  // initial 0 stays and means no time limit.
  auto* duration =
      app->add_option("--duration", o->duration_s, "stop after S seconds (a number above 0)")->check(CheckDuration);
  auto* allow_rejected =
      app->add_flag("--allow-rejected", o->allow_rejected, "poll the accepted tags when some address is rejected");
  // With expected(0, 1) a bare --scan is valid and leaves an empty text, which stands for the
  // default range; that is why this option has no CheckNotBlank. An option that only matters for
  // polling belongs in the exclusion list below. --timeout and --read-retry are not in it because
  // a ScanPlan carries both.
  auto* scan =
      app->add_option("--scan", o->scan,
                      "find the instruments on the line: one read to each of ADDRESSES (1-32 when none are given; "
                      "e.g. 1-247 or 1,5,9) at each --baud (a list with a serial link, e.g. 9600,19200); lists who "
                      "answered with PV and SV and the --device list that polls them; Ctrl-C gives the partial list")
          ->expected(0, 1);
  // A scan only asks each address for its values: what polls, writes or reports does nothing then.
  for (CLI::Option* polling : {write, once, format, output, duration, allow_rejected, tag, device, interval,
                               write_retry, lost_after, scan_ms, trace_dir, trace_max})
    scan->excludes(polling);
  app->add_option("--save", o->save, "with --scan: write the link and the devices found to FILE, which --config reads")
      ->check(CheckNotBlank);
  app->add_flag("--list-ports", o->list_ports, "list this machine's serial ports and exit");
  auto* health = app->add_flag("--health", o->health,
                               "poll for --duration S (60) and report the line's health: reply times per device, "
                               "findings, the recommended timeout, readRetry and lostAfter");
  // --duration, the tags, the devices and the trace options stay allowed, because a health run
  // does poll the channel.
  health->excludes(write)->excludes(once)->excludes(format)->excludes(output)->excludes(scan);
  // Given without --health, this ends the parse with an error, not with a report that is silently
  // left out.
  app->add_option("--report", o->report, "with --health: write the report as one HTML file as well")
      ->check(CheckNotBlank)
      ->needs(health);
}

// Call it after DefineOptions on the same app; with no options defined, the parser would refuse
// them all.
std::optional<int> ParseCommandLine(CLI::App* app, int argc, char** argv) {
  // The completion request gets the raw arguments first, and when it answers a code the parser
  // never sees them.
  if (std::optional<int> code = completion::PrintIfAsked(*app, "kalvera-bench", argc, argv)) return code;
  try {
    app->parse(argc, argv);
  } catch (const CLI::Success& e) {
    // CLI11 derives Success from ParseError, so this handler has to come first. In the other order
    // --help and --version would be reported as bad input.
    return app->exit(e);  // --help: the text on standard output, exit 0
  } catch (const CLI::ParseError& e) {
    return Fail(kBadInput, OneLine(e.what()) + " (--help lists the options)");
  }
  // No code means that the program goes on with the filled Options.
  return std::nullopt;
}

}  // namespace bench
