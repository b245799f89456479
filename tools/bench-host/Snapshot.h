// A channel's state as the reference kernel reports it: the kernel's own types, read from the
// JSON it writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ChannelSnapshot.h"
#include "Result.h"

namespace bench {

using kernel_report::DeviceState;
using kernel_report::Snapshot;
using kernel_report::TagState;

// Reads the kernel's JSON text; a failure when it is not the expected object.
kalvera::Result<Snapshot> ParseSnapshot(const std::string& text);

// A device's counters by their JSON names, in the order the reports show them: requests first,
// then the classes each request ends in (good, timeouts, shortReplies, checksumErrors, late),
// then lineDown and retries.
struct Counter {
  const char* name;
  uint64_t value;
};
std::vector<Counter> Counters(const DeviceState& device);

// A tag's value as people read it: the number, "true"/"false", or "-" when there is none.
std::string ValueText(const TagState& tag);

}  // namespace bench
