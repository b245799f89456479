/*
 * Runs a command with its two output streams sent to files named after the running case, then
 * reads both files back.
 */
#include "run_program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string CaseFile(const std::string& suffix) {
  return testing::TempDir() + "kalvera_bench_" + testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
}

Outcome Shell(const std::string& command) {
  const std::string out = CaseFile(".out");
  const std::string err = CaseFile(".err");
  const int status = std::system(("timeout 60 " + command + " >" + out + " 2>" + err).c_str());
  Outcome o;
  // On the 60 s limit `timeout` itself exits with 124; -1 means the shell did not exit normally.
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = ReadFile(out);
  o.err = ReadFile(err);
  return o;
}
