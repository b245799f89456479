// The gateway's log: plain lines on standard error, each beginning with its level ("info: ",
// "warning: ", "error: "), which the service manager keeps with their time; or, where no one
// reads standard error (a Windows service), lines given to a sink. Safe from any thread; lines
// never interleave.
#pragma once
#include <atomic>
#include <mutex>
#include <string>

namespace gateway {

// Where the lines go instead of standard error; called under the log's lock.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // `line` is one line without its end; false when it could not be written.
  virtual bool Write(const char* level, const std::string& line) = 0;
};

class Log {
 public:
  explicit Log(LogSink* sink = nullptr) : sink_(sink) {}

  void Info(const std::string& text) { Write("info", text); }
  void Warning(const std::string& text) { Write("warning", text); }
  void Error(const std::string& text) { Write("error", text); }

  // Whether a line could not be written (standard error closed or full, the sink failed): the run ends then,
  // since nothing it does could be seen any more.
  bool Failed() const { return failed_; }

 private:
  void Write(const char* level, const std::string& text);

  LogSink* sink_;
  std::mutex mutex_;
  std::atomic<bool> failed_{false};
};

}  // namespace gateway
