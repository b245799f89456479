// One polling channel as the host runs it: the kernel told where the instruments are and which
// tags it serves, a block filled for the driver, the driver started on it, and stopped again
// (FreeDriver) when the channel closes. Times in milliseconds. Every member may be called from
// any thread: the driver's run-time exports are called on the channel's own host thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DriverModule.h"
#include "HostThread.h"
#include "RefKernel.h"
#include "Settings.h"
#include "Snapshot.h"

namespace bench {

class ChannelSession {
 public:
  ChannelSession() = default;
  ~ChannelSession() { Close(); }
  ChannelSession(const ChannelSession&) = delete;
  ChannelSession& operator=(const ChannelSession&) = delete;

  // Loads both modules, defines the channel with the kernel and starts the driver; fails with
  // one line saying why (IniDriver's failure carries the driver's message).
  kalvera::Result<void> Open(const Settings& settings);
  // Stops the driver (FreeDriver) once; answers its stop status, 0 when already stopped.
  uint8_t Close();

  // The channel's snapshot; fails as well when its trace cannot be written any more.
  kalvera::Result<Snapshot> Read() const;
  // The snapshot as the kernel answers it, a trace that cannot be written (trace_error) included.
  kalvera::Result<Snapshot> ReadState() const;
  // Waits until at least `scans` rounds are complete, at most `limit_ms`.
  kalvera::Result<Snapshot> WaitForScans(uint64_t scans, int limit_ms) const;
  // Waits until `reached` holds for a snapshot, at most `limit_ms` (longer while the kernel's
  // bound for a round grows); `what` names the awaited in the error text.
  kalvera::Result<Snapshot> WaitFor(const std::function<bool(const Snapshot&)>& reached, const std::string& what,
                                    int limit_ms) const;
  // How long one round over every tag may take when each request times out and is retried.
  int RoundLimitMs() const;

  // Queues the write of `value` (decimal text) to tag `index` through the driver.
  kalvera::Result<void> Write(int index, const std::string& value) const;
  // How often the driver sends a write before it gives up: the first attempt and the retries.
  int WriteAttempts() const { return 1 + settings_.write_retry; }
  // The driver's answer for tag `index` (OnDataRead): its current value as text.
  bool ReadTag(int index, std::string* text) const;

 private:
  Settings settings_;
  RefKernel kernel_;
  DriverModule driver_;
  std::vector<uint8_t> block_;
  HostThread host_;  // last member: stops first, after the last driver call
  int32_t id_ = 0;
  bool bridged_ = false;  // IniDriver was called: this thread has a bridge until FreeDriver
};

}  // namespace bench
