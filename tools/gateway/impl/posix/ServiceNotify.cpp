#include "ServiceNotify.h"

#include <systemd/sd-daemon.h>

#include <ctime>

namespace gateway {

ServiceNotify::ServiceNotify() {
  uint64_t usec = 0;
  // Only when the watchdog is meant for this process (WATCHDOG_PID, if set, names it).
  if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) watchdog_every_ = std::chrono::microseconds(usec / 2);
}

void ServiceNotify::Send(const std::string& state) const { sd_notify(0, state.c_str()); }

void ServiceNotify::Ready(const std::string& status) {
  status_ = status;
  Send("READY=1\nSTATUS=" + status);
}

void ServiceNotify::Status(const std::string& status) {
  if (status == status_) return;
  status_ = status;
  Send("STATUS=" + status);
}

// The monotonic time lets a newer service manager tell this reload from an earlier one.
void ServiceNotify::Reloading() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const unsigned long long usec =
      static_cast<unsigned long long>(now.tv_sec) * 1000000ULL + static_cast<unsigned long long>(now.tv_nsec) / 1000;
  Send("RELOADING=1\nSTATUS=reloading the configuration\nMONOTONIC_USEC=" + std::to_string(usec));
  status_.clear();
}

void ServiceNotify::Stopping() { Send("STOPPING=1\nSTATUS=stopping every line"); }

void ServiceNotify::KeepAlive(std::chrono::steady_clock::time_point now) {
  if (!watchdog_every_ || now - last_ping_ < *watchdog_every_) return;
  last_ping_ = now;
  Send("WATCHDOG=1");
}

}  // namespace gateway
