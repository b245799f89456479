// bash completion made from a program's own command-line parser, so that it offers every option
// the program takes: `PROGRAM --bash-completion` prints the script that the build installs.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "Result.h"

namespace completion {

// What the value of an option completes to, beyond the choices the parser itself checks.
enum class Values { Files, Directories, SerialPorts, Words };

struct ValueHint {
  std::string option;  // "--config"
  Values kind;
  std::vector<std::string> words;  // with Values::Words
};

// The script for `command`: a function `_<command>` (dashes as underscores) bound to it that
// completes option names, and an option's value after it: the choices of a parser check such as
// CLI::IsMember, else its hint, else nothing. Fails with the reason when a hint names an option
// the parser does not have.
kalvera::Result<std::string> BashScript(const CLI::App& app, const std::string& command,
                                        const std::vector<ValueHint>& hints);

// The hints of the project's programs, by command name.
std::vector<ValueHint> HintsOf(const std::string& command);

// When the command line is `COMMAND --bash-completion`, prints the script on standard output
// and answers the exit code (0, or 1 with the reason on standard error); nullopt otherwise.
std::optional<int> PrintIfAsked(const CLI::App& app, const std::string& command, int argc, const char* const* argv);

}  // namespace completion
