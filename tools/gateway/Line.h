// One line of the gateway: its channel started with IniDriver (through a ChannelSession of its
// own) on a thread of its own, watched there, started again after a failed start (after 1 s,
// then twice as long each time up to 60 s) and stopped with FreeDriver. Nothing a line does
// waits on another line, and the gateway's main loop never waits on a line except to stop it.
// Times in milliseconds.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ChannelSession.h"
#include "GatewayConfig.h"
#include "Log.h"
#include "Recorder.h"
#include "Result.h"
#include "RoundTimes.h"
#include "WallClock.h"

namespace gateway {

// The backoff between two starts of a line that failed to start.
constexpr int kFirstRetryMs = 1000;
constexpr int kLastRetryMs = 60000;

struct LineView {
  enum class State { kStarting, kRetrying, kPolling, kStopped };
  State state = State::kStarting;
  bool up = false;     // polling, and at least one device answers
  std::string reason;  // why the line is down: the start's failure, the line's error, silence
  int devices_up = 0;
  int devices = 0;
  uint64_t scans = 0;     // rounds of the channel now running
  uint64_t requests = 0;  // requests and good replies of its devices, summed
  uint64_t good = 0;
  uint64_t starts = 0;         // start attempts so far
  uint64_t channel = 0;        // the kernel's id of the channel now running; 0 when none
  std::string output_failure;  // the line's frame trace could not be written: the run ends
};

// The running channel's last snapshot and when it was taken.
struct Observation {
  bench::Snapshot snapshot;
  std::chrono::steady_clock::time_point taken;
  bench::WallTime wall;
};

// What the metrics show of a line.
struct LineFigures {
  LineView view;
  std::shared_ptr<const Observation> latest;  // null while no channel runs
  Buckets rounds;                             // the rounds' times in seconds, since the line began
  std::optional<RecorderState> recorder;      // none without a recorder
};

class Line {
 public:
  Line(LineConfig config, Log* log);
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // Starts the line's thread; answers at once.
  void Start();
  // Ends the thread; a running channel is stopped with FreeDriver first.
  void Stop();

  const LineConfig& Config() const { return config_; }
  // The line's state as last seen by its thread.
  LineView View() const;
  // Whether a first start has been tried: the line polls, or its next start is scheduled.
  bool Attempted() const;
  // The running channel, or null. Shared, so that a reader or writer may finish with it
  // although the line stops meanwhile (a stopped channel answers every call with an error).
  std::shared_ptr<const bench::ChannelSession> Session() const;

  // One line for the log: the state and, since the last call, the rounds and their mean time.
  std::string TakeStatus() const;

  LineFigures Figures() const;
  // Records the line's values with `recorder` from now on (none: not at all). A recorder of the
  // same settings goes on with its file.
  void UseRecorder(const std::optional<RecorderConfig>& recorder);

 private:
  void Run();
  kalvera::Result<std::shared_ptr<bench::ChannelSession>> StartChannel();
  // Until the line is to stop, the kernel stops polling or the trace cannot be written.
  void Watch(const bench::ChannelSession& session);
  void Observe(const bench::Snapshot& snapshot);
  void Record(const bench::Snapshot& snapshot);
  bool WaitFor(int ms);  // false when the line is to stop

  // What the log has said of the running channel's link.
  enum class Said { kNothing, kUp, kDown };

  LineConfig config_;
  Log* log_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  LineView view_;
  Said said_ = Said::kNothing;
  std::shared_ptr<bench::ChannelSession> session_;
  std::shared_ptr<const Observation> latest_;
  RoundTimes rounds_;
  // Used on the line's thread, set from the gateway's.
  mutable std::mutex recorder_mutex_;
  std::shared_ptr<Recorder> recorder_;
  mutable uint64_t status_scans_ = 0;  // where the last status line left off
  mutable std::chrono::steady_clock::time_point status_since_;
  std::thread thread_;
};

}  // namespace gateway
