/*
 * Turns the option texts for addresses and faults into checked values, and a fault back into its
 * text. Numbers pass through small range-checking parsers, which the list and fault parsers apply
 * to the pieces they cut at commas, dashes, equals signs and colons. The first bad piece ends a
 * parse with an error message, and no partial result is returned.
 */
#include "Options.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "TransportSettings.h"

namespace sim {

namespace {

// The longest delay a fault may ask for, in milliseconds.
constexpr long kMaxDelayMs = 60000;

Result<uint8_t> ParseAddress(const std::string& text) {
  long v;
  if (!transport::ParseDecimal(text, 0, 255, &v)) return Unexpected("bad address \"" + text + "\": expected 0..255");
  // Lossless, as the range check has bounded the value to 0..255.
  return static_cast<uint8_t>(v);
}

Result<int> ParseDelay(const std::string& text) {
  long v;
  if (!transport::ParseDecimal(text, 1, kMaxDelayMs, &v))
    return Unexpected("bad delay \"" + text + "\": expected 1.." + std::to_string(kMaxDelayMs) + " ms");
  return static_cast<int>(v);
}

// A share from 0 to 1 written as a decimal: "0.05", "1", ".5".
Result<double> ParseRate(const std::string& text) {
  // strtod alone would also take signs, exponents, hex, "inf" and leading spaces, so the
  // characters are counted first: "1e-3" has two others and is refused.
  size_t digits = 0, points = 0, others = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') ++digits;
    else if (c == '.') ++points;
    else ++others;
  }
  const bool decimal = digits > 0 && points <= 1 && others == 0;
  // -1 marks text that is not a plain decimal, so the range check below refuses it with the same
  // message as "1.5".
  const double value = decimal ? std::strtod(text.c_str(), nullptr) : -1;
  if (value < 0 || value > 1) return Unexpected("bad rate \"" + text + "\": expected a share from 0 to 1, e.g. 0.05");
  return value;
}

}  // namespace

Result<std::vector<uint8_t>> ParseAddressList(const std::string& text) {
  if (text.empty()) return Unexpected("no addresses given");
  std::vector<uint8_t> addresses;
  size_t start = 0;
  // With `<=`, a trailing comma still yields a last, empty item that goes to ParseAddress instead
  // of being dropped. For "1-4,10" start runs 0, 4, 7, and the loop ends as 7 exceeds the length
  // 6.
  while (start <= text.size()) {
    size_t comma = std::min(text.find(',', start), text.size());
    std::string item = text.substr(start, comma - start);
    size_t dash = item.find('-');
    // Without a dash, substr gets npos as its length and gives the whole item, so "10" becomes the
    // range 10..10.
    const Result<uint8_t> first = ParseAddress(item.substr(0, dash));
    if (!first) return first.Failure();
    const Result<uint8_t> last = ParseAddress(dash == std::string::npos ? item : item.substr(dash + 1));
    if (!last) return last.Failure();
    if (*last < *first) return Unexpected("bad address range \"" + item + "\": the end is below the start");
    // An int counter, since a uint8_t would wrap from 255 to 0 and never pass an end of 255.
    for (int a = *first; a <= *last; ++a) {
      // Catches overlap between items too: "1-3,2" fails at its second 2.
      if (std::find(addresses.begin(), addresses.end(), a) != addresses.end())
        return Unexpected("address " + std::to_string(a) + " is given twice");
      addresses.push_back(static_cast<uint8_t>(a));
    }
    start = comma + 1;
  }
  return addresses;
}

Result<AddressedFault> ParseFault(const std::string& text) {
  size_t equals = text.find('=');
  if (equals == std::string::npos)
    return Unexpected("bad fault \"" + text + "\": expected ADDRESS=KIND, e.g. 2=silent or 3=slow:200");
  const Result<uint8_t> address = ParseAddress(text.substr(0, equals));
  if (!address) return address.Failure();
  AddressedFault parsed;
  parsed.address = *address;
  Fault* const fault = &parsed.fault;
  const std::string kind = text.substr(equals + 1);
  // Splits at the first colon only, so "flap:2000:500" leaves "2000:500" as args, which the flap
  // branch splits again.
  const size_t colon = kind.find(':');
  const std::string name = kind.substr(0, colon);
  const std::string args = colon == std::string::npos ? std::string() : kind.substr(colon + 1);
  const bool takes_args = name == "slow" || name == "late" || name == "flap" || name == "noise";
  if (name == "none") fault->kind = FaultKind::None;
  else if (name == "silent") fault->kind = FaultKind::Silent;
  else if (name == "badsum") fault->kind = FaultKind::BadChecksum;
  else if (name == "truncate") fault->kind = FaultKind::Truncate;
  else if (name == "slow") fault->kind = FaultKind::Slow;
  else if (name == "late") fault->kind = FaultKind::Late;
  else if (name == "flap") fault->kind = FaultKind::Flap;
  else if (name == "noise") fault->kind = FaultKind::Noise;
  else return Unexpected("unknown fault \"" + name + "\": expected " + kFaultKinds);
  // Refuses both mismatches, "slow" without a colon and "silent:5" with one. "slow:" passes here
  // with empty args, which are left to ParseDelay.
  if (takes_args != (colon != std::string::npos)) {
    return Unexpected(takes_args ? "fault " + name + " needs " +
                                       (name == "flap"    ? "its times: flap:UP_MS:DOWN_MS"
                                        : name == "noise" ? "a rate: noise:RATE"
                                                          : "a delay: " + name + ":MS")
                                 : "fault " + name + " takes no value");
  }
  if (name == "slow" || name == "late") {
    const Result<int> delay = ParseDelay(args);
    if (!delay) return delay.Failure();
    fault->delay_ms = *delay;
  } else if (name == "flap") {
    const size_t second = args.find(':');
    if (second == std::string::npos)
      return Unexpected("bad flap \"" + args + "\": expected UP_MS:DOWN_MS, e.g. flap:2000:1000");
    const Result<int> up = ParseDelay(args.substr(0, second));
    if (!up) return up.Failure();
    const Result<int> down = ParseDelay(args.substr(second + 1));
    if (!down) return down.Failure();
    fault->up_ms = *up;
    fault->down_ms = *down;
  } else if (name == "noise") {
    const Result<double> rate = ParseRate(args);
    if (!rate) return rate.Failure();
    fault->rate = *rate;
  }
  // Fields that the kind does not use keep the defaults of Fault.
  return parsed;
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
      // The g format drops trailing zeros and keeps up to six significant digits: 0.05 gives
      // "noise:0.05".
      return fmt::format("noise:{:g}", fault.rate);
  }
  // Reached just by a kind that no case names, since each case returns.
  return "none";
}

}  // namespace sim
