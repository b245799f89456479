// The exit codes of every tool (kalvera-bench, kalvera-sim, kalvera-wire, kalvera-gateway,
// kalvera-stack-bench), and the one line on standard error that a failing tool ends with.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace exit_code {

constexpr int kDone = 0;       // the run did what was asked
constexpr int kRunFailed = 1;  // a failure while running: a line, a file, a module, a measurement
constexpr int kBadInput = 2;   // the command line or a file it names is wrong

// The line a failing tool ends with: "`program`: `what`".
inline std::string FailureLine(std::string_view program, std::string_view what) {
  std::string line;
  line.append(program).append(": ").append(what);
  return line;
}

// Writes the failure line on standard error as it is and answers `code`. (The bench host writes
// its own through its console-aware ErrorLine, so that a Windows console shows its UTF-8.)
inline int Fail(std::string_view program, int code, std::string_view what) {
  const std::string line = FailureLine(program, what) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return code;
}

}  // namespace exit_code
