// Parameter writes for the web view and the MQTT gateway: the bench host's write rules (PARM
// tags only, within the driver's range), carried out through the channel and confirmed by
// read-back. One write at a time, so that two read-backs never mix.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "Channel.h"
#include "WriteCheck.h"
#include "WriteResult.h"

namespace bench {

class ParameterWriter {
 public:
  // `tags` as the channel polls them; `ranges` from the driver's register list.
  ParameterWriter(const Channel& channel, std::vector<std::string> tags, std::vector<RegisterRange> ranges)
      : channel_(channel), tags_(std::move(tags)), ranges_(std::move(ranges)) {}

  // Blocks until the write is confirmed or judged failed (a few rounds at most).
  WriteResult Write(const std::string& tag, const std::string& value);

 private:
  const Channel& channel_;
  std::vector<std::string> tags_;
  std::vector<RegisterRange> ranges_;
  std::mutex one_at_a_time_;
};

}  // namespace bench
