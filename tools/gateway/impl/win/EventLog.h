// The service's log: every line in the log file beside its configuration, and the warnings and
// errors also in the Windows event log (Application), under the service's name as the source.
#pragma once
#include <windows.h>

#include <string>

#include "LogFile.h"

namespace gateway::win {

class ServiceLog : public LogSink {
 public:
  ServiceLog(const std::string& source, RotatingLogFile* file);
  ~ServiceLog() override;
  ServiceLog(const ServiceLog&) = delete;
  ServiceLog& operator=(const ServiceLog&) = delete;

  // Whether the file took the line; the event log's answer does not end the run.
  bool Write(const char* level, const std::string& line) override;
  // To the event log alone: for what happens before the log file is open.
  void Event(WORD type, const std::string& line);

 private:
  HANDLE source_;
  RotatingLogFile* file_;
};

// The event source's registration (its message file is this program), made at install and
// removed at uninstall.
kalvera::Result<void> RegisterEventSource(const std::wstring& source, const std::wstring& program);
void UnregisterEventSource(const std::wstring& source);

}  // namespace gateway::win
