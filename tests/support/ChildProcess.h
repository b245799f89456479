// A program the web and MQTT tests start beside themselves (the bench host, the broker): its
// standard output and error go to files of the test, its lines can be waited for, and it is
// killed when the test ends.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace testproc {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] with the arguments and `env` ("NAME=value") added to the environment;
  // `name` names its output files in the test's temporary directory.
  bool Start(const std::string& name, const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  // Waits until standard error has a line containing `text`, at most `limit_ms`; the line.
  bool WaitForErrorLine(const std::string& text, int limit_ms, std::string* line) const;
  // Sends `signal`; Wait answers the exit code (128 + signal when killed), -1 on time-out.
  void Signal(int signal) const;
  int Wait(int limit_ms);
  bool Running();

  std::string Output() const;
  std::string Errors() const;

 private:
  pid_t pid_ = -1;
  std::string out_, err_;
};

// The command that starts the bench host: KALVERA_BENCH_COMMAND when it is set, split into words
// at blanks (a runner and a program, e.g. "scripts/wine-run .../kalvera-bench.exe", so that the
// same cases run against another build), else `program` alone.
std::vector<std::string> BenchCommand(const std::string& program);
// The signal that asks that bench host to stop as Ctrl-C or a service manager would: SIGTERM
// natively; under another command SIGINT, the one signal Wine passes on to a Windows program
// (as Ctrl-C), where SIGTERM ends it at once. The bench host treats both alike.
int StopSignal();

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int FreeLoopbackPort();
// A socket connected to 127.0.0.1:port, or -1 when nothing accepts there.
int ConnectLoopback(int port);
// Whether something accepts connections on 127.0.0.1:port.
bool Listening(int port);

}  // namespace testproc
