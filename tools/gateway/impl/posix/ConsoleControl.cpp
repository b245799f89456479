// Signals taken in turn by the main loop, and the states told to systemd.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <csignal>
#include <ctime>

#include "ServiceControl.h"
#include "ServiceNotify.h"

namespace gateway {

namespace {

// Blocked in every thread so that none is cut short.
sigset_t LoopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

class SignalControl : public ServiceControl {
 public:
  SignalControl() : signals_(LoopSignals()) {}

  // Pings the watchdog on the way. The loop wakes twice per ping, so that pings are never more
  // than 1.5 times their period apart.
  Request Wait(std::chrono::milliseconds limit) override {
    notify_.KeepAlive(std::chrono::steady_clock::now());
    std::chrono::microseconds wait = limit;
    if (const auto every = notify_.WatchdogEvery()) wait = std::min(wait, *every / 2);
    timespec until{};
    until.tv_sec = static_cast<time_t>(wait.count() / 1000000);
    until.tv_nsec = static_cast<long>(wait.count() % 1000000) * 1000;
    const int signal = sigtimedwait(&signals_, nullptr, &until);
    notify_.KeepAlive(std::chrono::steady_clock::now());
    if (signal == SIGHUP) return Request::kReload;
    if (signal == SIGTERM || signal == SIGINT) return Request::kStop;
    return Request::kNone;
  }

  void Ready(const std::string& status) override { notify_.Ready(status); }
  void Status(const std::string& status) override { notify_.Status(status); }
  void Reloading() override { notify_.Reloading(); }
  void Stopping() override { notify_.Stopping(); }

 private:
  sigset_t signals_;
  ServiceNotify notify_;
};

}  // namespace

void PrepareProcess() {
  const sigset_t signals = LoopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A log that cannot be written, or a trace at the file-size limit, fails its write (and the
  // run ends with one line) instead of ending the program without a word.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

std::unique_ptr<ServiceControl> ConsoleControl() { return std::make_unique<SignalControl>(); }

}  // namespace gateway
