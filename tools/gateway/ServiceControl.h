// Between the gateway's main loop and what runs it: the requests the operating system brings
// (stop, read the configuration again) and the states the loop reports back to the service
// manager. Natively these are signals and sd_notify; on Windows the console's Ctrl-C, or the
// Service Control Manager's controls and its service status.
#pragma once
#include <chrono>
#include <memory>
#include <string>

namespace gateway {

enum class Request { kNone, kReload, kStop };

class ServiceControl {
 public:
  virtual ~ServiceControl() = default;

  // Waits at most `limit` for a request; kNone when none came.
  virtual Request Wait(std::chrono::milliseconds limit) = 0;

  // Every line has been started: the service is up, with a status text.
  virtual void Ready(const std::string& status) = 0;
  virtual void Status(const std::string& status) = 0;
  // Before a reload; Ready follows it, whether the new configuration was taken or not.
  virtual void Reloading() = 0;
  virtual void Stopping() = 0;
};

// Sets up the process before any thread starts (natively: the signals the loop takes are
// blocked in every thread, and a broken pipe fails its write instead of ending the program).
void PrepareProcess();

// The control of a gateway run from a shell or by systemd: SIGTERM and SIGINT (Ctrl-C) stop it,
// SIGHUP reloads it, and the states go to systemd when it started the program.
std::unique_ptr<ServiceControl> ConsoleControl();

}  // namespace gateway
