// One simulated panel controller: a process value (PV) that settles towards the set point with
// seeded noise, a proportional output (MV) that follows the error, alarm bits that follow PV,
// and 200 parameters (codes 0..199) that writes change and reads return. The process takes
// one step per answered request, so a run is repeatable for a given seed and request sequence.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Frame.h"

namespace sim {

constexpr int kParameterCount = 200;

// Parameter codes with a meaning; values are 16-bit patterns, read as signed numbers in PV
// units unless noted.
enum ParameterCode : uint8_t {
  kSetPoint = 0,          // SV, also sent as the reply's SVR field
  kHighAlarm = 1,         // ALARM bit 0 while PV > this
  kLowAlarm = 2,          // ALARM bit 1 while PV < this
  kDeviationAlarm = 3,    // ALARM bit 2 while |PV - SV| > this (0: off)
  kProportionalBand = 4,  // PV error for a 100 % change of MV
  kLag = 5,               // PV closes 1/lag of its distance to SV per poll (at least 1)
  kNoise = 6,             // PV noise amplitude per poll
  kOutputLow = 7,         // MV lower limit, percent
  kOutputHigh = 8,        // MV upper limit, percent
};

constexpr uint8_t kHighAlarmBit = 0x01;
constexpr uint8_t kLowAlarmBit = 0x02;
constexpr uint8_t kDeviationAlarmBit = 0x04;

struct ParameterInfo {
  uint8_t code;
  const char* name;
  int16_t initial;
  const char* meaning;
};

// The parameters with a meaning and their initial values; all others start at 0.
const std::vector<ParameterInfo>& ParameterMap();
// The parameter map and alarm bits as text for people (the simulator's --help).
std::string DescribeParameterMap();

class Instrument {
 public:
  Instrument(uint8_t address, uint32_t seed);

  // Answers one request for this instrument: a write stores its value first; the reply
  // carries the live values and the named parameter, then the process takes one step.
  // No reply (nullopt) for a parameter code from 200 on.
  std::optional<Reply> Handle(const Request& request);

  uint8_t Address() const { return address_; }
  uint16_t Parameter(int code) const { return params_[code]; }
  int ProcessValue() const { return pv_; }

 private:
  int Signed(int code) const { return static_cast<int16_t>(params_[code]); }
  uint8_t Output() const;
  uint8_t Alarms() const;
  void Step();

  uint8_t address_;
  std::array<uint16_t, kParameterCount> params_{};
  int pv_;
  std::mt19937 rng_;
};

}  // namespace sim
