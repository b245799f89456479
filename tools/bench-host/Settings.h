// What the bench host configures for one channel: where the instruments are, which device
// slots hold which instrument addresses, the tags, and the request timing. Times in
// milliseconds.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Result.h"

namespace bench {

// Result stays qualified in this namespace: programs that use it whole have a Result of their own.
using kalvera::Unexpected;

struct DeviceSetting {
  int slot = 0;     // device slot of the block, the device number of tag addresses (0..255)
  int address = 0;  // instrument address on the bus (0..255)
};

struct Settings {
  std::string transport;  // a transport link text; empty: the bench host's own simulator
  std::vector<DeviceSetting> devices;
  std::vector<std::string> tags;
  std::vector<int> tag_every_ms;  // per tag, its scan period; 0 (and a tag past the end): every round
  int timeout_ms = 300;           // per request
  int interval_ms = 0;            // between transactions
  int read_retry = 1;
  int write_retry = 1;
  int lost_after = 3;          // consecutive failed transactions before a device counts as lost
  std::optional<int> scan_ms;  // shortest round over all tags; none: the kernel's own choice
  std::string trace_dir;       // empty: no frame trace
  double trace_max_mb = 10;    // a trace file's largest size before it rotates, in megabytes
};

// The limits a setting must keep, also for the command line.
constexpr int kMaxSlot = 255;
constexpr int kMaxAddress = 255;
constexpr int kMaxTimeoutMs = 65535;
constexpr int kMaxIntervalMs = 65535;
constexpr int kMaxRetry = 255;
constexpr int kMaxLostAfter = 1000;
constexpr int kMaxScanMs = 600000;
// The most tags one channel polls: with a read each, a round of them takes about 20 s at
// 9600 baud, and the kernel keeps every one in memory.
constexpr size_t kMaxTags = 1000;
// "1200 tags: a channel polls at most 1000 (a round of 1000 reads takes about 20 s at 9600 baud)".
std::string TooManyTags(size_t count);
// The largest configuration file read, in bytes.
constexpr size_t kMaxConfigBytes = 1024 * 1024;
constexpr double kMinTraceMegabytes = 0.005;
constexpr double kMaxTraceMegabytes = 100000;
// "0.005..100000", the range of a trace file's size in megabytes.
std::string MegabyteRange();

// "SLOT=ADDRESS", e.g. "1=5".
kalvera::Result<DeviceSetting> ParseDevice(const std::string& text);

// Checks what no single value shows: a slot given twice.
kalvera::Result<void> CheckDevices(const std::vector<DeviceSetting>& devices);

// The tags the bench host polls when none are given: level 0 of every register the driver lists
// (GetTagAddrList) for each device, its link, and the channel's link.
std::vector<std::string> DefaultTags(const std::vector<DeviceSetting>& devices,
                                     const std::vector<std::string>& registers);

// A device whose only tag is its link (DEVICELINKn: or ENDEVICELINKn:) would never be asked
// anything, and its link would stay down although it answers. For each such slot this gives
// a data tag ("PVn:0") to poll besides, which the reports leave out.
std::vector<std::string> LinkOnlyDeviceTags(const std::vector<std::string>& tags);

// Devices 1, 2, 3 at addresses 1, 2, 3: the bench host's own simulated controllers.
std::vector<DeviceSetting> DefaultDevices();

}  // namespace bench
