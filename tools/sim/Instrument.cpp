/*
 * Simulates a controller whose whole state is the parameter array, PV and a seeded generator.
 * Handle stores a write, builds the reply from the state as it then stands, and only afterwards
 * lets Step move PV. Output and Alarms compute their fields afresh from PV and the parameters, so
 * a written limit or set point already shows in the reply to that write, while PV reacts from the
 * next one.
 */
#include "Instrument.h"

#include <algorithm>
#include <cstdlib>

namespace sim {

namespace {

// PV starts this far below the set point, as a cold process would.
constexpr int kStartBelowSetPoint = 50;
// PV stays within the range a 16-bit signed field can carry.
constexpr int kPvMin = -32767;
constexpr int kPvMax = 32767;

}  // namespace

const std::vector<ParameterInfo>& ParameterMap() {
  static const std::vector<ParameterInfo> kMap = {
      {kSetPoint, "SV", 300, "set point; the reply's SVR field carries it"},
      {kHighAlarm, "AH", 600, "high alarm: ALARM bit 0 while PV > AH"},
      {kLowAlarm, "AL", 100, "low alarm: ALARM bit 1 while PV < AL"},
      {kDeviationAlarm, "dA", 100, "deviation alarm: ALARM bit 2 while |PV - SV| > dA (0: off)"},
      {kProportionalBand, "P", 100, "proportional band: MV = 50 + 100 * (SV - PV) / P, percent"},
      {kLag, "LAG", 8, "PV closes 1/LAG of its distance to SV per poll"},
      {kNoise, "NOISE", 2, "PV noise amplitude per poll (seeded, repeatable)"},
      {kOutputLow, "OL", 0, "MV lower limit, percent"},
      {kOutputHigh, "OH", 100, "MV upper limit, percent"},
  };
  return kMap;
}

std::string DescribeParameterMap() {
  std::string text =
      "Each controller answers reads and writes of parameters 0..199 (16-bit values, signed, in PV\n"
      "units unless noted); parameters not listed start at 0 and hold what is written. A code\n"
      "from 200 on gets no answer. The process takes one step per answered request.\n";
  for (const ParameterInfo& p : ParameterMap()) {
    std::string line = "  " + std::to_string(p.code) + " " + p.name;
    line.resize(12, ' ');
    text += line + "initial " + std::to_string(p.initial) + ": " + p.meaning + "\n";
  }
  text += "PV starts " + std::to_string(kStartBelowSetPoint) + " below SV. MV is clamped to OL..OH and 0..255.\n";
  return text;
}

Instrument::Instrument(uint8_t address, uint32_t seed) : address_(address), rng_(seed * 1000003u + address) {
  for (const ParameterInfo& p : ParameterMap()) params_[p.code] = static_cast<uint16_t>(p.initial);
  // The parameters must be filled in first, as PV is derived from the set point: 300 - 50 = 250.
  pv_ = Signed(kSetPoint) - kStartBelowSetPoint;
}

std::optional<Reply> Instrument::Handle(const Request& request) {
  // This guards the array accesses below; a refused request stores nothing and does not step the
  // process.
  if (request.parameter >= kParameterCount) return std::nullopt;
  if (request.write) params_[request.parameter] = request.value;
  Reply reply;
  reply.pv = static_cast<uint16_t>(pv_);
  reply.svr = params_[kSetPoint];
  reply.mv = Output();
  reply.alarm = Alarms();
  reply.parm = params_[request.parameter];
  Step();
  return reply;
}

uint8_t Instrument::Output() const {
  // A band of at least 1 prevents division by zero. At the start SV is 300, PV 250 and P 100, so
  // MV is 50 + 100 * 50 / 100 = 100.
  int band = std::max(1, Signed(kProportionalBand));
  long out = 50 + 100L * (Signed(kSetPoint) - pv_) / band;
  out = std::min<long>(out, Signed(kOutputHigh));
  // The lower limit is applied last, so it wins if OL is set above OH.
  out = std::max<long>(out, Signed(kOutputLow));
  return static_cast<uint8_t>(std::clamp<long>(out, 0, 255));
}

uint8_t Instrument::Alarms() const {
  uint8_t bits = 0;
  if (pv_ > Signed(kHighAlarm)) bits |= kHighAlarmBit;
  if (pv_ < Signed(kLowAlarm)) bits |= kLowAlarmBit;
  int band = Signed(kDeviationAlarm);
  if (band > 0 && std::abs(pv_ - Signed(kSetPoint)) > band) bits |= kDeviationAlarmBit;
  return bits;
}

void Instrument::Step() {
  int lag = std::max(1, Signed(kLag));
  // The clamp keeps the modulus below positive. An amplitude of 2 takes the draw modulo 5 and
  // subtracts 2, giving -2..2; an amplitude of 0 still uses up one draw.
  int amplitude = std::clamp(Signed(kNoise), 0, 1000);
  // The raw generator output, not a distribution: its sequence is the same on every platform.
  int noise = static_cast<int>(rng_() % static_cast<uint32_t>(2 * amplitude + 1)) - amplitude;
  // From PV 250 with SV 300 and LAG 8 the pull is 50 / 8 = 6, giving 256 plus noise. The division
  // truncates, so once PV is less than LAG away from SV only the noise moves it.
  pv_ = std::clamp(pv_ + (Signed(kSetPoint) - pv_) / lag + noise, kPvMin, kPvMax);
}

}  // namespace sim
