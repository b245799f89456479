// The gateway's lines as the configuration in force has them. Applying a configuration keeps
// each line whose settings did not change (it polls on without a gap, its counters go on),
// restarts the changed ones, stops the removed ones with FreeDriver and starts the new ones;
// lines are told apart by name.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DriverModule.h"
#include "GatewayConfig.h"
#include "Line.h"
#include "Log.h"
#include "RefKernel.h"

namespace gateway {

struct ApplySummary {
  std::vector<std::string> kept, restarted, started, stopped;  // line names
};

// What the services reach of a line at one moment: its running channel and the tags it polls,
// or why it does not poll now.
struct LineReach {
  std::shared_ptr<const bench::ChannelSession> session;  // null: not polling now
  std::vector<std::string> tags;
  std::string transport;
  std::string not_polling;  // why there is no session: "line south is not polling (cannot open ...)"
};

class Gateway {
 public:
  explicit Gateway(Log* log) : log_(log) {}
  ~Gateway() { StopAll(); }
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // Makes the running lines those of `config`, which has been checked whole. Stops come first,
  // so that a port a removed or changed line held is free for the line that takes it. The first
  // call loads the driver and kernel modules in the calling thread, before any line's thread
  // loads them.
  ApplySummary Apply(const GatewayConfig& config);
  // Stops every line (FreeDriver on each running channel).
  void StopAll();

  const GatewayConfig& Config() const { return config_; }
  // The lines by name; valid until the next Apply or StopAll. On the thread that applies.
  const Line* Find(const std::string& name) const;
  // The line's channel and tags as they are now, from any thread (the services' own).
  LineReach Reach(const std::string& name) const;
  std::vector<const Line*> Lines() const;
  // The lines now, in the file's order, from any thread; a line stays readable while held
  // (stopped, when a reload removed it meanwhile).
  std::vector<std::shared_ptr<const Line>> SharedLines() const;
  // Whether every line has tried its first start (it polls, or its next start is scheduled).
  bool AllAttempted() const;
  // The first output that could not be written (a line's frame trace), empty when none: the
  // run ends on it.
  std::string OutputFailure() const;
  // "2 of 3 lines up; down: south (cannot open ...)", for the service manager's status.
  std::string StatusText() const;

 private:
  Log* log_;
  // Loaded while the gateway runs: the modules' static state is set up once, before the lines'
  // threads start, and a reload that stops every line does not unload them. A module that
  // cannot be loaded is reported by each line that starts.
  bench::DriverModule driver_;
  bench::RefKernel kernel_;
  bool loaded_ = false;
  GatewayConfig config_;
  // Changed by Apply and StopAll on the main thread; Reach and SharedLines read it from others.
  mutable std::mutex lines_lock_;
  std::map<std::string, std::shared_ptr<Line>> lines_;
  std::vector<std::string> order_;  // the lines' names in the file's order
};

// "kept north; restarted south; started east; stopped west", the parts that are not empty.
std::string DescribeApply(const ApplySummary& summary);

// The lines of `next` that `current` does not run as they are: those the driver must judge
// before `next` is applied.
std::vector<const LineConfig*> NewOrChangedLines(const Gateway& current, const GatewayConfig& next);

}  // namespace gateway
