// Running the built programs from a test as people run them: through the shell, with standard
// output and error kept apart, and files of the running case in the test's scratch directory.
#pragma once
#include <string>

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path);

// A file of the running case; cases run in parallel processes.
std::string CaseFile(const std::string& suffix);

// Runs `command` through the shell, bounded by 60 s, standard output and error apart.
Outcome Shell(const std::string& command);
