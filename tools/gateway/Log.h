// The gateway's log: plain lines on standard error, each beginning with its level ("info: ",
// "warning: ", "error: "), which the service manager keeps with their time. Safe from any
// thread; lines never interleave.
#pragma once
#include <atomic>
#include <mutex>
#include <string>

namespace gateway {

class Log {
 public:
  void Info(const std::string& text) { Write("info", text); }
  void Warning(const std::string& text) { Write("warning", text); }
  void Error(const std::string& text) { Write("error", text); }

  // Whether a line could not be written (standard error closed or full): the run ends then,
  // since nothing it does could be seen any more.
  bool Failed() const { return failed_; }

 private:
  void Write(const char* level, const std::string& text);

  std::mutex mutex_;
  std::atomic<bool> failed_{false};
};

}  // namespace gateway
