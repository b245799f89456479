// The service's side: started by the manager, it reports start pending, running and stop
// pending, takes stop, shutdown and parameter change, and logs beside its configuration.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "EventLog.h"
#include "ExitCode.h"
#include "Log.h"
#include "LogFile.h"
#include "WinText.h"
#include "WindowsService.h"

namespace gateway::win {

namespace {

// How long the manager is told to wait for the next report while the service starts (each
// round of the start's wait reports progress) and while every line stops with FreeDriver.
constexpr DWORD kStartWaitMs = 30000;
constexpr DWORD kStopWaitMs = 30000;

class ManagerControl : public ServiceControl {
 public:
  ManagerControl() : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~ManagerControl() override { CloseHandle(wake_); }

  void Connect(SERVICE_STATUS_HANDLE handle) { handle_ = handle; }

  Request Wait(std::chrono::milliseconds limit) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (state_ == SERVICE_START_PENDING) ReportLocked(SERVICE_START_PENDING, kStartWaitMs, 0);
    }
    WaitForSingleObject(wake_, static_cast<DWORD>(limit.count()));
    if (stop_) return Request::kStop;
    if (reload_.exchange(false)) return Request::kReload;
    return Request::kNone;
  }

  void Ready(const std::string&) override { Report(SERVICE_RUNNING, 0, 0); }
  void Status(const std::string&) override {}
  // A reload keeps the service running: the manager has no state for it.
  void Reloading() override {}
  void Stopping() override { Report(SERVICE_STOP_PENDING, kStopWaitMs, 0); }

  // The last report: the gateway's exit code as the service's own.
  void Stopped(int code) {
    Report(SERVICE_STOPPED, 0, code == exit_code::kDone ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR,
           static_cast<DWORD>(code));
  }
  void Starting() { Report(SERVICE_START_PENDING, kStartWaitMs, 0); }

  // On the dispatcher's thread.
  DWORD Handle(DWORD control) {
    switch (control) {
      case SERVICE_CONTROL_STOP:
      case SERVICE_CONTROL_SHUTDOWN:
        stop_ = true;
        Stopping();
        SetEvent(wake_);
        return NO_ERROR;
      case SERVICE_CONTROL_PARAMCHANGE:
        reload_ = true;
        SetEvent(wake_);
        return NO_ERROR;
      case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
      default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
  }

 private:
  void Report(DWORD state, DWORD wait_ms, DWORD exit_code, DWORD specific = 0) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Once stopping, only the stop's end is reported: a late Ready does not undo it.
    if ((state_ == SERVICE_STOP_PENDING && state != SERVICE_STOPPED && state != SERVICE_STOP_PENDING) ||
        state_ == SERVICE_STOPPED)
      return;
    ReportLocked(state, wait_ms, exit_code, specific);
  }

  void ReportLocked(DWORD state, DWORD wait_ms, DWORD exit_code, DWORD specific = 0) {
    checkpoint_ =
        state == state_ && (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) ? checkpoint_ + 1 : 1;
    state_ = state;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // Stop is taken while starting too, so that a start that hangs can be ended.
    if (state == SERVICE_START_PENDING) status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    if (state == SERVICE_RUNNING)
      status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PARAMCHANGE;
    status.dwWin32ExitCode = exit_code;
    status.dwServiceSpecificExitCode = specific;
    status.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : checkpoint_;
    status.dwWaitHint = wait_ms;
    if (handle_) SetServiceStatus(handle_, &status);
  }

  HANDLE wake_;
  SERVICE_STATUS_HANDLE handle_ = nullptr;
  std::mutex mutex_;
  DWORD state_ = 0;
  DWORD checkpoint_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reload_{false};
};

// The dispatcher calls the service's main without a context of its own.
struct Run {
  std::wstring name;
  std::string config;
  const GatewayRunner* runner = nullptr;
  int code = exit_code::kDone;
};
Run g_run;
ManagerControl g_control;

DWORD WINAPI OnControl(DWORD control, DWORD, void*, void* context) {
  return static_cast<ManagerControl*>(context)->Handle(control);
}

// The gateway's run and its log, ended before the service reports stopped.
int RunLogged() {
  RotatingLogFile file(LogFileBeside(g_run.config), kLogFileBytes, kLogFilesKept);
  ServiceLog log(Utf8(g_run.name), &file);
  if (const kalvera::Result<void> opened = file.Open(); !opened) {
    log.Event(EVENTLOG_ERROR_TYPE, "error: the log cannot be written: " + opened.Error());
    return exit_code::kRunFailed;
  }
  return g_run.runner->run(g_run.config, &g_control, &log);
}

// Reporting stopped lets the dispatcher return and the program end at once, on another thread:
// it is the last thing the service does, and the control it reports through lives on.
void WINAPI ServiceMainW(DWORD, wchar_t**) {
  const SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerExW(g_run.name.c_str(), OnControl, &g_control);
  if (!handle) {
    g_run.code = exit_code::kRunFailed;
    return;
  }
  g_control.Connect(handle);
  g_control.Starting();
  g_run.code = RunLogged();
  g_control.Stopped(g_run.code);
}

}  // namespace

int ServiceRun(const std::string& name, const std::string& config, const GatewayRunner& runner) {
  g_run.name = Wide(name);
  g_run.config = config;
  g_run.runner = &runner;
  SERVICE_TABLE_ENTRYW table[] = {{g_run.name.data(), ServiceMainW}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    const DWORD code = GetLastError();
    Log().Error(code == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
                    ? std::string("service run is what the service manager starts; from a console, give --config FILE")
                    : "the service manager: " + ErrorText(code));
    return code == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT ? exit_code::kBadInput : exit_code::kRunFailed;
  }
  // The run is over: every line stopped with FreeDriver, the log closed, the manager told. The
  // program ends here, without the C library's and the modules' exit handlers, which can keep
  // a service's process from ending under Wine after the manager took it as stopped.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(g_run.code));
  return g_run.code;
}

}  // namespace gateway::win
