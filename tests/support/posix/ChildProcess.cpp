/*
 * Runs a program as a child process for a test, with its standard output and error going to files
 * that the test reads back. Start makes the files and forks, and from then on pid_ carries the
 * state: it is positive while there is a child still to be collected and -1 once Wait or Running
 * has collected it. Signal, Wait, Running and the destructor check it first. The free functions
 * below choose the command and stop signal and deal with loopback ports.
 */
#include "ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace testproc {

namespace {

// A file that cannot be opened gives an empty text, so asking for output before Start yields ""
// rather than an error.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

// SIGKILL cannot be caught or ignored, and the Wait after it collects the child so that no zombie
// stays behind in the test process.
ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    Signal(SIGKILL);
    Wait(5000);
  }
}

bool ChildProcess::Start(const std::string& name, const std::vector<std::string>& argv,
                         const std::vector<std::string>& env) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  // For suite A/S, test T/0 and name "srv" the base becomes "A_S.T_0_srv", so the files of
  // different tests do not collide.
  std::string base = std::string(test->test_suite_name()) + "." + test->name() + "_" + name;
  // Parameterized cases name themselves Prefix/Suite.Case/Param: one file name all the same.
  for (char& c : base) {
    if (c == '/') c = '_';
  }
  base = testing::TempDir() + base;
  out_ = base + ".out";
  err_ = base + ".err";
  // Everything the child needs is made before fork: the test may have threads.
  std::vector<char*> args;
  // The pointers borrow the strings of argv and env, which outlive the execve call; the cast is
  // needed because execve takes non-const char pointers.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> environment;  // the added ones first: they win over the inherited ones
  for (const std::string& e : env) environment.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
  environment.push_back(nullptr);
  // The files are made anew before the child exists, so that nothing of an earlier run is read.
  const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || err < 0 || in < 0) return false;
  pid_ = fork();
  if (pid_ == 0) {
    // The descriptors made by dup2 do not inherit O_CLOEXEC, so 0, 1 and 2 survive execve while
    // the three originals close by themselves.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // execve does not search PATH, so the first word must be a path. It returns only on failure;
    // _exit then skips the exit handlers and stream buffers copied from the parent, and Wait
    // reports 127.
    execve(args[0], args.data(), environment.data());
    _exit(127);
  }
  close(out);
  close(err);
  close(in);
  return pid_ > 0;
}

// Reads the whole error file again on each round, about every 20 ms. The check comes before the
// deadline test, so even a limit of 0 looks once.
bool ChildProcess::WaitForErrorLine(const std::string& text, int limit_ms, std::string* line) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  do {
    std::istringstream lines(Errors());
    std::string l;
    while (std::getline(lines, l)) {
      if (l.find(text) != std::string::npos) {
        if (line) *line = l;
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

void ChildProcess::Signal(int signal) const {
  // Without the check, kill would take 0 as the caller's process group and -1 as every process it
  // may signal.
  if (pid_ > 0) kill(pid_, signal);
}

// Returns the exit code, or 128 plus the signal number: a child ended by SIGKILL (9) gives 137. -1
// means the limit passed or there is no child to wait for.
int ChildProcess::Wait(int limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (pid_ > 0) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Once collected, the number may be given to another process, so it must not be signalled or
      // waited for again.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Finding the child ended also collects it and drops its status, so a later Wait returns -1
// instead of the exit code.
bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

std::string ChildProcess::Output() const { return ReadFile(out_); }
std::string ChildProcess::Errors() const { return ReadFile(err_); }

// A set variable replaces the program altogether. It is split at white space with no quoting, so
// "a 'b c'" gives three words.
std::vector<std::string> BenchCommand(const std::string& program) {
  const char* command = std::getenv("KALVERA_BENCH_COMMAND");
  if (!command || !*command) return {program};
  std::vector<std::string> words;
  std::istringstream text(command);
  for (std::string word; text >> word;) words.push_back(word);
  return words;
}

// Tests the variable just as BenchCommand does, so the signal matches the command that was
// started.
int StopSignal() {
  const char* command = std::getenv("KALVERA_BENCH_COMMAND");
  return command && *command ? SIGINT : SIGTERM;
}

// Binding to port 0 lets the kernel pick, and getsockname reads the choice back. The port is
// released on return, not reserved; 0 means failure.
int FreeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
    port = ntohs(a.sin_port);
  }
  close(s);
  return port;
}

// On success the caller owns the connected socket and must close it.
int ConnectLoopback(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
  close(s);
  return -1;
}

// Makes a real connection and drops it at once, so the server sees one short-lived client per
// call.
bool Listening(int port) {
  const int s = ConnectLoopback(port);
  if (s >= 0) close(s);
  return s >= 0;
}

}  // namespace testproc
