// The instruments on one line, each with its fault. Answers each well-formed request the way
// the addressed instrument would, or not at all. Safe to use from several threads.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "Fault.h"
#include "Frame.h"
#include "Instrument.h"

namespace sim {

// The bytes an instrument sends and how long it waits first, in milliseconds.
struct Answer {
  std::vector<uint8_t> bytes;
  int delay_ms = 0;
};

class Bus {
 public:
  using Clock = std::chrono::steady_clock;

  // One instrument per address, seeded from `seed` and its address.
  Bus(const std::vector<uint8_t>& addresses, uint32_t seed);

  bool Has(uint8_t address) const;
  // Gives instrument `address` a fault (FaultKind::None clears it); false when the address
  // is not simulated.
  // A flapping instrument's cycle starts at `now`.
  bool SetFault(uint8_t address, const Fault& fault, Clock::time_point now = Clock::now());
  // Every fault held back (false) or in force again (true); they are kept meanwhile.
  void SetFaultsActive(bool active);
  bool FaultsActive() const;
  // Each simulated address with its fault, in address order.
  std::map<uint8_t, Fault> Faults() const;

  // The answer to a request at `now`: nullopt when the line stays silent (no such instrument,
  // a silent one or a flapping one in its silent part, a parameter code from 200 on).
  std::optional<Answer> Handle(const Request& request, Clock::time_point now = Clock::now());

  // A parameter's current value; nullopt for an address not simulated or a code out of range.
  std::optional<uint16_t> Parameter(uint8_t address, int code) const;
  // Puts instrument `address` back as it was when the bus was made (parameters, process value
  // and seeded sequences), so that what it answers next repeats; its fault stays. False when the
  // address is not simulated.
  bool Reset(uint8_t address);

 private:
  struct Device {
    Instrument instrument;
    Fault fault;
    Clock::time_point fault_since;
    std::mt19937 noise;  // where stray bytes go and what they are
  };

  static Device Fresh(uint8_t address, uint32_t seed);

  const uint32_t seed_;
  mutable std::mutex mutex_;
  bool faults_active_ = true;
  std::map<uint8_t, Device> devices_;
};

}  // namespace sim
