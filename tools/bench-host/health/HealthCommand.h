// kalvera-bench --health: polls the channel for a while, following it through frequent
// snapshots, then prints the line-health report on standard output and, when asked, writes it
// as one HTML page. The trace's last lines go into the page; the command line sets a trace up
// for that when none was asked for (TemporaryTrace).
#pragma once
#include <csignal>
#include <string>

#include "ChannelSession.h"
#include "OutputFile.h"
#include "Settings.h"

namespace bench::health {

// How long a health run polls when --duration does not say, in seconds.
constexpr double kDefaultSeconds = 60;

struct HealthOptions {
  std::string transport;
  bool simulated = false;
  double duration_s = kDefaultSeconds;
  OutputFile* page = nullptr;  // the HTML report; none when not asked for
  bool trace_kept = false;     // the trace directory is the user's, not a temporary one
};

// Answers the exit code: 0 once the report is out (whatever it found), 1 after one line when
// the channel cannot be read or a report cannot be written. Ctrl-C ends the polling early and
// the report covers what ran.
int RunHealth(const ChannelSession& channel, const Settings& settings, const HealthOptions& options,
              const volatile std::sig_atomic_t* interrupted);

// A directory for the trace of a run that did not ask for one, removed with everything in it
// when this goes.
class TemporaryTrace {
 public:
  TemporaryTrace() = default;
  ~TemporaryTrace();
  TemporaryTrace(const TemporaryTrace&) = delete;
  TemporaryTrace& operator=(const TemporaryTrace&) = delete;

  // Makes the directory under the system's temporary one.
  kalvera::Result<void> Make();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace bench::health
