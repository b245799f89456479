// The Service Control Manager's side of the service: its registration and the commands sent to
// it through the manager.
#include <windows.h>

#include <chrono>
#include <thread>

#include "EventLog.h"
#include "ExitCode.h"
#include "Log.h"
#include "LogFile.h"
#include "ProcessText.h"
#include "WinText.h"
#include "WindowsService.h"

namespace gateway::win {

namespace {

using Clock = std::chrono::steady_clock;

// How long a command waits for the service to leave a pending state: a start waits for every
// line's first start, a stop for FreeDriver on every line.
constexpr std::chrono::seconds kPendingLimit{120};

// Owns one manager or service handle and closes it when the scope ends, on every early return too.
// Copying is deleted because two owners would close the same handle twice. The commands declare
// the manager's handle before the service's, so the service's closes first. Get only lends the
// handle.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle = nullptr) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_) CloseServiceHandle(handle_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

void Say(const std::string& line) { bench::WriteWhole(stdout, line + "\n"); }

// ErrorText's default argument reads GetLastError here, so call this right after the call that
// failed, before another Windows call can replace the code. Returning kRunFailed lets a command
// log and leave in one statement.
int Failed(const std::string& what) {
  Log().Error(what + ": " + ErrorText());
  return exit_code::kRunFailed;
}

// The manager, or null after the error line.
SC_HANDLE OpenManager(DWORD access) {
  // The caller owns the returned handle and wraps it in a ServiceHandle. The access asked for here
  // limits what can be done with it: creating a service needs SC_MANAGER_CREATE_SERVICE besides
  // the right to connect.
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, access);
  if (!manager) Failed("the service manager");
  return manager;
}

// The service `name`, or null after the error line; *code is the exit code then.
SC_HANDLE OpenNamed(SC_HANDLE manager, const std::string& name, DWORD access, int* code) {
  const SC_HANDLE service = OpenServiceW(manager, Wide(name).c_str(), access);
  if (service) return service;
  // A name that is not installed is the caller's mistake and gives kBadInput; any other refusal,
  // such as missing rights, gives kRunFailed. *code is written only on failure, so the commands
  // start it at kDone and return it only for a null handle.
  if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
    Log().Error("no service " + name + " is installed (service install --config FILE installs it)");
    *code = exit_code::kBadInput;
  } else {
    *code = Failed("the service " + name);
  }
  return nullptr;
}

// False leaves the reason in GetLastError. The extended query is used because it also gives the
// process id, which Describe prints and ServiceStop waits on.
bool Query(SC_HANDLE service, SERVICE_STATUS_PROCESS* status) {
  DWORD needed = 0;
  return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(status), sizeof *status,
                              &needed) != 0;
}

// Waits while the service is in `pending`, at most kPendingLimit; false when it stayed there.
bool WaitWhile(SC_HANDLE service, DWORD pending, SERVICE_STATUS_PROCESS* status) {
  const auto deadline = Clock::now() + kPendingLimit;
  // Any state other than `pending` ends the loop, and so does a failed query. True therefore
  // doesn't say which state was reached: the caller reads *status, which after a failed query
  // still holds the last successful reading.
  while (Query(service, status) && status->dwCurrentState == pending) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::string StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "stopped";
    case SERVICE_START_PENDING:
      return "starting";
    case SERVICE_STOP_PENDING:
      return "stopping";
    case SERVICE_RUNNING:
      return "running";
    case SERVICE_CONTINUE_PENDING:
      return "continuing";
    case SERVICE_PAUSE_PENDING:
      return "pausing";
    case SERVICE_PAUSED:
      return "paused";
    default:
      return "in state " + std::to_string(state);
  }
}

// "running (process 212)", "stopped (exit code 2)".
std::string Describe(const SERVICE_STATUS_PROCESS& status) {
  std::string text = StateName(status.dwCurrentState);
  // The service's own exit code counts only when dwWin32ExitCode is ERROR_SERVICE_SPECIFIC_ERROR.
  // A service stopped with another Windows error is shown as plain "stopped".
  if (status.dwCurrentState != SERVICE_STOPPED && status.dwProcessId != 0)
    text += " (process " + std::to_string(status.dwProcessId) + ")";
  if (status.dwCurrentState == SERVICE_STOPPED && status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR)
    text += " (exit code " + std::to_string(status.dwServiceSpecificExitCode) + ")";
  return text;
}

// The configuration file in the command the manager runs, as `service install` wrote it; empty
// for a command of another form.
std::string ConfigOf(SC_HANDLE service) {
  DWORD needed = 0;
  // The first call has no buffer and only fills `needed` with the size in bytes. The strings of
  // the configuration lie in the same block behind the structure, so lpBinaryPathName points into
  // `buffer` and is copied before that goes away.
  QueryServiceConfigW(service, nullptr, 0, &needed);
  std::string buffer(needed, '\0');
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (needed == 0 || !QueryServiceConfigW(service, config, needed, &needed) || !config->lpBinaryPathName) return {};
  const std::wstring command = config->lpBinaryPathName;
  // Must match the form in which ServiceInstall writes the command. The option is 11 characters
  // with its spaces and opening quote, so a match at 50 puts the path at 61; with the closing
  // quote at 80 the path is the 19 characters between.
  const std::wstring option = L" --config \"";
  const size_t from = command.find(option);
  const size_t to = from == std::wstring::npos ? from : command.find(L'"', from + option.size());
  if (to == std::wstring::npos) return {};
  return Utf8(command.substr(from + option.size(), to - from - option.size()));
}

// A name the manager takes and the command line keeps whole.
bool GoodName(const std::string& name) {
  // The size is in UTF-8 bytes, which are never fewer than the UTF-16 units the manager counts, so
  // a name accepted here is at most 256 units there too.
  if (name.empty() || name.size() > 256) return false;
  for (const char c : name) {
    // A quote would end the quoted name early in the installed command. The cast matters where
    // char is signed: bytes of non-ASCII letters would be negative there, fall below 0x20 and be
    // refused.
    if (c == '/' || c == '\\' || c == '"' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that doesn't fit is cut and the call returns the whole buffer size, so only a smaller
    // result is complete. The buffer grows from 260 to 520, 1040 and so on until the path fits.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The manager starts the service in another current directory than the installing console's, so a
// relative path has to be made absolute before it is stored. Text that Windows cannot resolve
// comes back as it was given.
std::wstring FullPath(const std::string& path) {
  const std::wstring wide = Wide(path);
  // The size asked for here counts the terminating null, while the second call's result doesn't:
  // C:\gw\a.json gives 13, then 12, and the resize drops the spare character.
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD n = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  full.resize(n);
  return full;
}

// In quotes, for paths with spaces; a Windows path holds no quote.
std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

}  // namespace

int ServiceInstall(const std::string& name, const std::string& config, StartType start, const GatewayRunner& runner) {
  if (!GoodName(name)) {
    Log().Error("--name " + name + ": a service name is 1 to 256 characters without / \\ or quotes");
    return exit_code::kBadInput;
  }
  const std::wstring full = FullPath(config);
  // The configuration is checked before the manager is opened, so a bad file leaves nothing
  // registered. It is checked under the same absolute path that the service will be given.
  if (const int code = runner.check(Utf8(full))) return code;
  const ServiceHandle manager(OpenManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
  if (!manager) return exit_code::kRunFailed;
  const std::wstring program = ProgramPath();
  // The manager stores this as one string and runs it at each start. ConfigOf later finds the
  // configuration by its --config part, so a change of form here has to be made there too.
  const std::wstring command =
      Quoted(program) + L" service run --name " + Quoted(Wide(name)) + L" --config " + Quoted(full);
  const std::wstring display = Wide(name == kDefaultServiceName ? "KALVERA gateway" : "KALVERA gateway " + name);
  const ServiceHandle service(
      CreateServiceW(manager.Get(), Wide(name).c_str(), display.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                     start == StartType::kAuto ? SERVICE_AUTO_START : SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                     command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) {
    if (GetLastError() == ERROR_SERVICE_EXISTS) {
      Log().Error("a service " + name + " is installed already (service uninstall removes it)");
      return exit_code::kBadInput;
    }
    return Failed("installing the service " + name);
  }
  std::wstring about = L"Polls the lines of panel process controllers listed in " + full + L" through KALVERA.dll.";
  SERVICE_DESCRIPTIONW description{about.data()};
  // From here on the service exists. A failure to set the description or to register the event
  // source doesn't undo the installation or change the exit code.
  ChangeServiceConfig2W(service.Get(), SERVICE_CONFIG_DESCRIPTION, &description);
  if (const kalvera::Result<void> registered = RegisterEventSource(Wide(name), program); !registered)
    Log().Warning(registered.Error() + "; its events show without their text");
  Say(name + ": installed, configuration " + Utf8(full) + ", log " + LogFileBeside(Utf8(full)));
  return exit_code::kDone;
}

int ServiceUninstall(const std::string& name) {
  const ServiceHandle manager(OpenManager(SC_MANAGER_CONNECT));
  if (!manager) return exit_code::kRunFailed;
  int code = exit_code::kDone;
  const ServiceHandle service(OpenNamed(manager.Get(), name, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS, &code));
  if (!service) return code;
  SERVICE_STATUS_PROCESS status{};
  // A running service is asked to stop first, but removal doesn't depend on the outcome:
  // DeleteService only marks the service, and the manager drops it once it has stopped and its
  // last open handle is closed.
  if (Query(service.Get(), &status) && status.dwCurrentState != SERVICE_STOPPED) {
    SERVICE_STATUS ignored{};
    ControlService(service.Get(), SERVICE_CONTROL_STOP, &ignored);
    WaitWhile(service.Get(), SERVICE_STOP_PENDING, &status);
  }
  if (!DeleteService(service.Get())) return Failed("removing the service " + name);
  UnregisterEventSource(Wide(name));
  Say(name + ": uninstalled");
  return exit_code::kDone;
}

int ServiceStart(const std::string& name) {
  const ServiceHandle manager(OpenManager(SC_MANAGER_CONNECT));
  if (!manager) return exit_code::kRunFailed;
  int code = exit_code::kDone;
  const ServiceHandle service(OpenNamed(manager.Get(), name, SERVICE_START | SERVICE_QUERY_STATUS, &code));
  if (!service) return code;
  // A service that runs already is no failure: the command goes on, reports its state and ends
  // with kDone.
  if (!StartServiceW(service.Get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
    return Failed("starting the service " + name);
  SERVICE_STATUS_PROCESS status{};
  // StartServiceW returns before the service is ready, so its success alone proves little. Leaving
  // the start-pending state may mean running or stopped again, which the check for SERVICE_RUNNING
  // below tells apart.
  if (!WaitWhile(service.Get(), SERVICE_START_PENDING, &status)) {
    Log().Error(name + ": still starting after " + std::to_string(kPendingLimit.count()) + " s");
    return exit_code::kRunFailed;
  }
  Say(name + ": " + Describe(status));
  if (status.dwCurrentState == SERVICE_RUNNING) return exit_code::kDone;
  Log().Error(name + " did not start: its log beside its configuration says why");
  return exit_code::kRunFailed;
}

int ServiceStop(const std::string& name) {
  const ServiceHandle manager(OpenManager(SC_MANAGER_CONNECT));
  if (!manager) return exit_code::kRunFailed;
  int code = exit_code::kDone;
  const ServiceHandle service(OpenNamed(manager.Get(), name, SERVICE_STOP | SERVICE_QUERY_STATUS, &code));
  if (!service) return code;
  SERVICE_STATUS_PROCESS status{};
  // Stopped means the service's process has ended too: it ends once every line has stopped.
  const HANDLE process = Query(service.Get(), &status) && status.dwProcessId != 0
                             ? OpenProcess(SYNCHRONIZE, FALSE, status.dwProcessId)
                             : nullptr;
  SERVICE_STATUS ignored{};
  const bool sent = ControlService(service.Get(), SERVICE_CONTROL_STOP, &ignored) != 0;
  // Kept at once, because the waits and CloseHandle below may change the last error. It is put
  // back with SetLastError before Failed, which reads it for the message.
  const DWORD refused = sent ? NO_ERROR : GetLastError();
  // A service that wasn't active counts as stopped. The process handle had to be opened before the
  // stop was sent, since a stopped service no longer reports its process id; without a handle the
  // state alone decides. The wait on the process has a limit of its own, 120 * 1000 = 120000 ms.
  const bool stopped =
      (sent || refused == ERROR_SERVICE_NOT_ACTIVE) && WaitWhile(service.Get(), SERVICE_STOP_PENDING, &status) &&
      (!process || WaitForSingleObject(process, static_cast<DWORD>(kPendingLimit.count() * 1000)) == WAIT_OBJECT_0);
  if (process) CloseHandle(process);
  if (!sent && refused != ERROR_SERVICE_NOT_ACTIVE) {
    SetLastError(refused);
    return Failed("stopping the service " + name);
  }
  if (!stopped) {
    Log().Error(name + ": still stopping after " + std::to_string(kPendingLimit.count()) + " s");
    return exit_code::kRunFailed;
  }
  Say(name + ": " + Describe(status));
  return exit_code::kDone;
}

int ServiceReload(const std::string& name) {
  const ServiceHandle manager(OpenManager(SC_MANAGER_CONNECT));
  if (!manager) return exit_code::kRunFailed;
  int code = exit_code::kDone;
  // The parameter-change control needs the pause-and-continue right, not the stop right.
  const ServiceHandle service(OpenNamed(manager.Get(), name, SERVICE_PAUSE_CONTINUE | SERVICE_QUERY_STATUS, &code));
  if (!service) return code;
  SERVICE_STATUS ignored{};
  if (!ControlService(service.Get(), SERVICE_CONTROL_PARAMCHANGE, &ignored))
    return Failed("reloading the service " + name);
  Say(name + ": reloading (its log says whether the configuration was taken)");
  return exit_code::kDone;
}

int ServiceStatus(const std::string& name) {
  const ServiceHandle manager(OpenManager(SC_MANAGER_CONNECT));
  if (!manager) return exit_code::kRunFailed;
  int code = exit_code::kDone;
  const ServiceHandle service(OpenNamed(manager.Get(), name, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG, &code));
  if (!service) return code;
  SERVICE_STATUS_PROCESS status{};
  // Only a failed query is an error. A stopped service also ends with kDone, so a script has to
  // read the printed state, not the exit code.
  if (!Query(service.Get(), &status)) return Failed("the service " + name);
  Say(name + ": " + Describe(status));
  if (const std::string config = ConfigOf(service.Get()); !config.empty())
    Say("configuration " + config + ", log " + LogFileBeside(config));
  return exit_code::kDone;
}

}  // namespace gateway::win
