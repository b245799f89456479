// Parameter writes for the web view, the MQTT gateway and the Modbus server: the bench host's
// write rules (PARM tags only, within the driver's range), carried out through the line's
// channel and confirmed by read-back. One write at a time per line, so that two read-backs
// never mix.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ChannelSession.h"
#include "WriteCheck.h"
#include "WriteResult.h"

namespace bench {

// The channel a write goes to and the tags it polls, as they are when the write comes.
struct WriteTarget {
  std::shared_ptr<const ChannelSession> channel;  // null: the line is not polling now
  std::vector<std::string> tags;
  std::string not_polling;  // why, when there is no channel
};
using TargetFunction = std::function<WriteTarget()>;

class ParameterWriter {
 public:
  // `ranges` from the driver's register list; `not_polled` says how a tag that the line does
  // not poll would be polled ("poll it with --tag PARM1:7").
  ParameterWriter(TargetFunction target, std::vector<RegisterRange> ranges,
                  std::function<std::string(const std::string& tag)> not_polled)
      : target_(std::move(target)), ranges_(std::move(ranges)), not_polled_(std::move(not_polled)) {}
  // The bench host's one channel, polling `tags`.
  ParameterWriter(const ChannelSession& channel, std::vector<std::string> tags, std::vector<RegisterRange> ranges);

  // Blocks until the write is confirmed or judged failed (a few rounds at most).
  WriteResult Write(const std::string& tag, const std::string& value);

 private:
  TargetFunction target_;
  std::vector<RegisterRange> ranges_;
  std::function<std::string(const std::string&)> not_polled_;
  std::mutex one_at_a_time_;
};

}  // namespace bench
