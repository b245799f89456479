// A channel's state as the reference kernel reports it: each tag's value and link, each
// device's counters. Ages in milliseconds.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bench {

struct TagState {
  std::string address;
  bool accepted = false;
  nlohmann::json value;  // a number, true/false, or null
  std::string kind;      // "int", "real", "bool", "empty"
  bool link = false;
  std::optional<int64_t> age_ms;  // none before the first update
};

struct DeviceState {
  int slot = 0;
  int address = 0;
  bool link = false;
  uint64_t requests = 0;
  uint64_t good = 0;
  uint64_t timeouts = 0;
  uint64_t checksum_errors = 0;
  uint64_t retries = 0;
  uint64_t short_replies = 0;  // cut short by silence
  uint64_t late = 0;           // answers that came after their request had given up
  uint64_t line_down = 0;      // requests not sent while the line was closed
  int timeout_ms = 0;          // the device's effective time-out now; 0 when the kernel does not say
};

struct Snapshot {
  uint64_t scans = 0;
  bool running = false;
  bool comm_link = false;
  std::vector<TagState> tags;
  std::vector<DeviceState> devices;
  std::string log_file;
  double driver_micros = 0;  // time the kernel spent inside the driver's callbacks, in µs
  int round_limit_ms = 0;    // the longest a round may take by the poll's timing; 0 when not said
};

// Reads the kernel's JSON text; false with the reason when it is not the expected object.
bool ParseSnapshot(const std::string& text, Snapshot* snapshot, std::string* error);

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
