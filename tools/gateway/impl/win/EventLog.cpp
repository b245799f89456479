/*
 * Passes log lines to a file and, for errors and warnings, to the Windows event log, and keeps the
 * registry key that lets the event viewer show them. Write picks the event type from the level's
 * text and leaves the sending to Event. The registration functions stand apart from the log object
 * and work on the registry alone.
 */
#include "EventLog.h"

#include <cstring>

#include "WinText.h"

namespace gateway::win {

namespace {

// The one message of the program's message table: "%1", the line as it is.
constexpr DWORD kLineEvent = 1;

std::wstring SourceKey(const std::wstring& source) {
  return L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + source;
}

}  // namespace

// The file is borrowed and must outlive this log. If the source cannot be opened its handle is
// null: Event then returns at once, and lines still go to the file.
ServiceLog::ServiceLog(const std::string& source, RotatingLogFile* file)
    : source_(RegisterEventSourceW(nullptr, Wide(source).c_str())), file_(file) {}

ServiceLog::~ServiceLog() {
  if (source_) DeregisterEventSource(source_);
}

bool ServiceLog::Write(const char* level, const std::string& line) {
  if (std::strcmp(level, "error") == 0) Event(EVENTLOG_ERROR_TYPE, line);
  else if (std::strcmp(level, "warning") == 0) Event(EVENTLOG_WARNING_TYPE, line);
  // Without a file the result is false, even when the event log was given the line.
  return file_ && file_->Write(level, line);
}

void ServiceLog::Event(WORD type, const std::string& line) {
  if (!source_) return;
  const std::wstring text = Wide(line);
  // The array points into text, which therefore has to live until ReportEventW returns.
  const wchar_t* strings[] = {text.c_str()};
  ReportEventW(source_, type, 0, kLineEvent, nullptr, 1, 0, strings, nullptr);
}

kalvera::Result<void> RegisterEventSource(const std::wstring& source, const std::wstring& program) {
  HKEY key = nullptr;
  // Opens the key if it is already there, so registering again overwrites its values. Writing
  // under HKEY_LOCAL_MACHINE normally takes administrator rights.
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, SourceKey(source).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                   &key, nullptr);
  if (status == ERROR_SUCCESS) {
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    // The size is in bytes and includes the terminating null: a path of 10 characters gives 22.
    status = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                            static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t)));
    if (status == ERROR_SUCCESS)
      status =
          RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
    RegCloseKey(key);
  }
  // Each step runs only after the one before succeeded, so status holds the first failure.
  if (status != ERROR_SUCCESS)
    return kalvera::Unexpected("the event source " + Utf8(source) + ": " + ErrorText(status));
  return {};
}

void UnregisterEventSource(const std::wstring& source) { RegDeleteKeyW(HKEY_LOCAL_MACHINE, SourceKey(source).c_str()); }

}  // namespace gateway::win
