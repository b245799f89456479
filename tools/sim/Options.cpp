#include "Options.h"

#include <algorithm>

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
  std::string kind = text.substr(equals + 1);
  size_t colon = kind.find(':');
  std::string name = kind.substr(0, colon);
  bool timed = name == "slow" || name == "late";
  *fault = Fault();
  if (name == "silent") fault->kind = FaultKind::Silent;
  else if (name == "badsum") fault->kind = FaultKind::BadChecksum;
  else if (name == "truncate") fault->kind = FaultKind::Truncate;
  else if (name == "slow") fault->kind = FaultKind::Slow;
  else if (name == "late") fault->kind = FaultKind::Late;
  else {
    *error = "unknown fault \"" + name + "\": expected silent, badsum, truncate, slow:MS or late:MS";
    return false;
  }
  if (timed != (colon != std::string::npos)) {
    *error = timed ? "fault " + name + " needs a delay: " + name + ":MS" : "fault " + name + " takes no delay";
    return false;
  }
  if (timed) {
    long ms;
    if (!transport::ParseDecimal(kind.substr(colon + 1), 1, kMaxDelayMs, &ms)) {
      *error = "bad delay \"" + kind.substr(colon + 1) + "\": expected 1.." + std::to_string(kMaxDelayMs) + " ms";
      return false;
    }
    fault->delay_ms = static_cast<int>(ms);
  }
  return true;
}

}  // namespace sim
