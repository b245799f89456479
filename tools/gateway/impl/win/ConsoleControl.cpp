// Ctrl-C, Ctrl-Break and the console's closing stop the gateway run from a console, as SIGINT
// and SIGTERM do natively. There is no service manager to tell the states to.
#include <windows.h>

#include "ServiceControl.h"

namespace gateway {

namespace {

HANDLE g_stop = nullptr;     // set by the console's handler, which runs on a thread of its own
HANDLE g_stopped = nullptr;  // set once the run is over

// Windows ends the process soon after the handler returns from the console's closing: the
// handler waits for the lines' FreeDriver meanwhile, at most the 5 s Windows gives it.
constexpr DWORD kCloseWaitMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  SetEvent(g_stop);
  if (event == CTRL_CLOSE_EVENT) WaitForSingleObject(g_stopped, kCloseWaitMs);
  return TRUE;
}

class ConsoleEvents : public ServiceControl {
 public:
  ~ConsoleEvents() override { SetEvent(g_stopped); }

  Request Wait(std::chrono::milliseconds limit) override {
    return WaitForSingleObject(g_stop, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0 ? Request::kStop
                                                                                           : Request::kNone;
  }
  void Ready(const std::string&) override {}
  void Status(const std::string&) override {}
  void Reloading() override {}
  void Stopping() override {}
};

}  // namespace

void PrepareProcess() {}

std::unique_ptr<ServiceControl> ConsoleControl() {
  if (!g_stop) {
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  }
  return std::make_unique<ConsoleEvents>();
}

}  // namespace gateway
