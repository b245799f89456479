// The bench host's command line: its options, their help text with the exit codes, and the
// parse, in which every error of the parser itself becomes one line and exit code 2.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ExitCode.h"

namespace bench {

using exit_code::kBadInput;
using exit_code::kDone;
using exit_code::kRunFailed;

struct Options {
  std::string config;
  std::string transport;
  std::string port;
  std::string baud;  // one rate with --port, a list "9600,19200" with --scan
  std::string framing = "8N1";
  std::vector<std::string> devices;
  std::vector<std::string> tags;
  std::optional<int> timeout_ms, interval_ms, read_retry, write_retry, lost_after, scan_ms;
  std::string trace_dir;
  std::optional<double> trace_max_mb;
  std::string write;
  bool once = false;
  std::string format;  // empty: JSON for --once, the live table or plain lines otherwise
  std::string output;
  double duration_s = 0;  // 0: until Ctrl-C
  bool allow_rejected = false;
  std::optional<std::string> scan;  // the addresses to look at; empty text: the default range
  std::string save;
  bool list_ports = false;
  bool health = false;  // the line-health run and its report
  std::string report;   // with --health: the HTML report's file
};

// Defines every option of `app` into `options`.
void DefineOptions(CLI::App* app, Options* options);

// Parses the command line; answers the exit code when the program is to end now (help was
// asked for, or the command line is wrong: one line "kalvera-bench: ..." on standard error).
std::optional<int> ParseCommandLine(CLI::App* app, int argc, char** argv);

// The check of every text option: an empty or blank value names nothing (an empty --port would
// otherwise poll the simulated instruments). The reason, or an empty text when `text` is fine.
std::string CheckNotBlank(const std::string& text);

// Writes "kalvera-bench: `what`" on standard error and answers `code`.
int Fail(int code, const std::string& what);

}  // namespace bench
