// `kalvera-bench params save|diff|restore`: the parameter backup, its comparison and the
// verified restore as command-line jobs. They take the link and request timing as polling
// does (--port, --transport, --config, --device, --timeout, ...) and refuse the options of
// polling that would do nothing for them. Without a line they use the bench host's own
// simulated instruments, as polling does.
#pragma once
#include <csignal>
#include <string>

#include <CLI/CLI.hpp>

#include "Settings.h"

namespace bench {

struct ParamsOptions {
  CLI::App* save = nullptr;
  CLI::App* diff = nullptr;
  CLI::App* restore = nullptr;
  std::string file;              // save, restore
  std::string a, b;              // diff: a parameter file each, or "-" for the instruments
  std::string format = "table";  // diff: table or json
  bool dry_run = false;          // restore: list the writes only
  bool force = false;            // restore: to a device whose address is not the file's
};

// Defines `params` and its subcommands on `app`. Called after every option of `app` exists, so
// that the options of polling can be excluded.
void DefineParamsCommand(CLI::App* app, ParamsOptions* options);

// Whether the command line chose a `params` job.
bool ParamsChosen(const ParamsOptions& options);

// Runs the job over `settings` (no transport: the bench host's own simulated instruments) and
// answers the exit code; Ctrl-C sets `interrupted`.
int RunParamsCommand(const ParamsOptions& options, Settings settings, const volatile std::sig_atomic_t* interrupted);

}  // namespace bench
