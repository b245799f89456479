// The bus scan: one read to each address at each line speed, through the driver and the
// reference kernel as every poll goes, and the list of instruments that answered.
#pragma once
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Settings.h"

namespace bench {

struct ScanPlan {
  std::string transport;           // the link text; a serial link is tried at each of `bauds`
  std::vector<int> bauds;          // empty: the link text's own speed
  std::vector<uint8_t> addresses;  // the bus addresses to ask, each once per speed
  int timeout_ms = 100;            // per request
  int read_retry = 0;              // asks again after silence: each costs a silent address as much again
};

struct FoundInstrument {
  int address = 0;
  std::string transport;  // the link text with the speed at which it answered
  double pv = 0;
  double sv = 0;
};

// What the scan tells while it runs: the link text, how many addresses were asked and of how
// many, how many answered, and whether the pass at this link text is done (told once).
using ScanProgress = std::function<void(const std::string& transport, int asked, int of, int answered, bool done)>;

// Scans until done or until `*interrupted`; fails with one line when a link cannot be used.
// `found` holds who answered so far either way.
kalvera::Result<void> ScanBus(const ScanPlan& plan, const ScanProgress& progress,
                              const volatile std::sig_atomic_t* interrupted, std::vector<FoundInstrument>* found);

// "9600,19200" into speeds; a failure is one line.
kalvera::Result<std::vector<int>> ParseBaudList(const std::string& text);

// The found instruments at the speed where most answered (the first such speed scanned), as the
// settings that poll them: the link text and a device per instrument, its slot its address.
Settings SettingsFor(const std::vector<FoundInstrument>& found);

// {"transport": ..., "devices": [{"slot": n, "address": n}, ...]}, a configuration file that
// --config reads.
std::string ConfigurationText(const Settings& settings);

}  // namespace bench
