#include "Options.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "TransportSettings.h"

namespace sim {

namespace {

// The longest delay a fault may ask for, in milliseconds.
constexpr long kMaxDelayMs = 60000;

bool ParseAddress(const std::string& text, uint8_t* address, std::string* error) {
  long v;
  if (!transport::ParseDecimal(text, 0, 255, &v)) {
    *error = "bad address \"" + text + "\": expected 0..255";
    return false;
  }
  *address = static_cast<uint8_t>(v);
  return true;
}

bool ParseDelay(const std::string& text, int* ms, std::string* error) {
  long v;
  if (!transport::ParseDecimal(text, 1, kMaxDelayMs, &v)) {
    *error = "bad delay \"" + text + "\": expected 1.." + std::to_string(kMaxDelayMs) + " ms";
    return false;
  }
  *ms = static_cast<int>(v);
  return true;
}

// A share from 0 to 1 written as a decimal: "0.05", "1", ".5".
bool ParseRate(const std::string& text, double* rate, std::string* error) {
  size_t digits = 0, points = 0, others = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') ++digits;
    else if (c == '.') ++points;
    else ++others;
  }
  const bool decimal = digits > 0 && points <= 1 && others == 0;
  const double value = decimal ? std::strtod(text.c_str(), nullptr) : -1;
  if (value < 0 || value > 1) {
    *error = "bad rate \"" + text + "\": expected a share from 0 to 1, e.g. 0.05";
    return false;
  }
  *rate = value;
  return true;
}

}  // namespace

bool ParseAddressList(const std::string& text, std::vector<uint8_t>* addresses, std::string* error) {
  addresses->clear();
  if (text.empty()) {
    *error = "no addresses given";
    return false;
  }
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = std::min(text.find(',', start), text.size());
    std::string item = text.substr(start, comma - start);
    size_t dash = item.find('-');
    uint8_t first, last;
    if (!ParseAddress(item.substr(0, dash), &first, error) ||
        !ParseAddress(dash == std::string::npos ? item : item.substr(dash + 1), &last, error))
      return false;
    if (last < first) {
      *error = "bad address range \"" + item + "\": the end is below the start";
      return false;
    }
    for (int a = first; a <= last; ++a) {
      if (std::find(addresses->begin(), addresses->end(), a) != addresses->end()) {
        *error = "address " + std::to_string(a) + " is given twice";
        return false;
      }
      addresses->push_back(static_cast<uint8_t>(a));
    }
    start = comma + 1;
  }
  return true;
}

bool ParseFault(const std::string& text, uint8_t* address, Fault* fault, std::string* error) {
  size_t equals = text.find('=');
  if (equals == std::string::npos) {
    *error = "bad fault \"" + text + "\": expected ADDRESS=KIND, e.g. 2=silent or 3=slow:200";
    return false;
  }
  if (!ParseAddress(text.substr(0, equals), address, error)) return false;
  const std::string kind = text.substr(equals + 1);
  const size_t colon = kind.find(':');
  const std::string name = kind.substr(0, colon);
  const std::string args = colon == std::string::npos ? std::string() : kind.substr(colon + 1);
  const bool takes_args = name == "slow" || name == "late" || name == "flap" || name == "noise";
  *fault = Fault();
  if (name == "none") fault->kind = FaultKind::None;
  else if (name == "silent") fault->kind = FaultKind::Silent;
  else if (name == "badsum") fault->kind = FaultKind::BadChecksum;
  else if (name == "truncate") fault->kind = FaultKind::Truncate;
  else if (name == "slow") fault->kind = FaultKind::Slow;
  else if (name == "late") fault->kind = FaultKind::Late;
  else if (name == "flap") fault->kind = FaultKind::Flap;
  else if (name == "noise") fault->kind = FaultKind::Noise;
  else {
    *error = "unknown fault \"" + name + "\": expected " + kFaultKinds;
    return false;
  }
  if (takes_args != (colon != std::string::npos)) {
    *error = takes_args ? "fault " + name + " needs " +
                              (name == "flap"    ? "its times: flap:UP_MS:DOWN_MS"
                               : name == "noise" ? "a rate: noise:RATE"
                                                 : "a delay: " + name + ":MS")
                        : "fault " + name + " takes no value";
    return false;
  }
  if (name == "slow" || name == "late") return ParseDelay(args, &fault->delay_ms, error);
  if (name == "flap") {
    const size_t second = args.find(':');
    if (second == std::string::npos) {
      *error = "bad flap \"" + args + "\": expected UP_MS:DOWN_MS, e.g. flap:2000:1000";
      return false;
    }
    return ParseDelay(args.substr(0, second), &fault->up_ms, error) &&
           ParseDelay(args.substr(second + 1), &fault->down_ms, error);
  }
  if (name == "noise") return ParseRate(args, &fault->rate, error);
  return true;
}

std::string FaultText(const Fault& fault) {
  switch (fault.kind) {
    case FaultKind::None:
      return "none";
    case FaultKind::Silent:
      return "silent";
    case FaultKind::BadChecksum:
      return "badsum";
    case FaultKind::Truncate:
      return "truncate";
    case FaultKind::Slow:
      return "slow:" + std::to_string(fault.delay_ms);
    case FaultKind::Late:
      return "late:" + std::to_string(fault.delay_ms);
    case FaultKind::Flap:
      return "flap:" + std::to_string(fault.up_ms) + ":" + std::to_string(fault.down_ms);
    case FaultKind::Noise:
      return fmt::format("noise:{:g}", fault.rate);
  }
  return "none";
}

}  // namespace sim
