// What the gateway tells the service manager (sd_notify): ready once every line has been
// started, a status text, watchdog pings, reloading and stopping. Outside a service (no
// NOTIFY_SOCKET) every call does nothing.
#pragma once
#include <chrono>
#include <optional>
#include <string>

namespace gateway {

class ServiceNotify {
 public:
  ServiceNotify();

  void Ready(const std::string& status);
  void Status(const std::string& status);
  // Before a reload; Ready follows it, whether the new configuration was taken or not.
  void Reloading();
  void Stopping();

  // How often the watchdog wants to hear from the main loop (half its time-out); none when
  // the service has no watchdog.
  std::optional<std::chrono::microseconds> WatchdogEvery() const { return watchdog_every_; }
  // Pings the watchdog when half its time-out has passed since the last ping.
  void KeepAlive(std::chrono::steady_clock::time_point now);

 private:
  void Send(const std::string& state) const;

  std::optional<std::chrono::microseconds> watchdog_every_;
  std::chrono::steady_clock::time_point last_ping_;
  std::string status_;
};

}  // namespace gateway
