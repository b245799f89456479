// A device's counters as the reference kernel keeps them and reports them in its snapshot;
// the bench host reads them back with the same type. The JSON members carry the field names.
// Every request sent whose exchange ended on a working line counts in `requests` and in
// exactly one of good, timeouts, checksumErrors, shortReplies and late; an attempt that found
// the line closed (or lost it) sends nothing and counts in lineDown instead.
#pragma once
#include <cstdint>

#include <nlohmann/json.hpp>

namespace kernel_report {

struct DeviceCounters {
  uint64_t requests = 0;
  uint64_t good = 0;
  uint64_t timeouts = 0;        // nothing came, not even during the drain
  uint64_t checksumErrors = 0;  // a frame the driver found corrupt, or longer than a reply
  uint64_t shortReplies = 0;    // fewer bytes than a reply, then silence
  uint64_t late = 0;            // the reply came after the time-out, or answered another request
  uint64_t lineDown = 0;        // attempts not sent while the line was closed
  uint64_t retries = 0;         // attempts after the first of a transaction that were sent
};

// Reading needs every member: a snapshot without one is not the kernel's.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(DeviceCounters, requests, good, timeouts, checksumErrors, shortReplies, late,
                                   lineDown, retries)

}  // namespace kernel_report
