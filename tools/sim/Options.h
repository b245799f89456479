// The simulator's option texts: the instrument addresses and the faults per address.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Fault.h"
#include "Result.h"

namespace sim {

using kalvera::Result;
using kalvera::Unexpected;

// "1,2,3" or ranges "1-4,10": addresses 0..255, each at most once.
Result<std::vector<uint8_t>> ParseAddressList(const std::string& text);

// "ADDRESS=KIND": none (no fault), silent, badsum, truncate, slow:MS (answers after MS),
// late:MS (answers kLateMarginMs after a master's time-out of MS), flap:UP_MS:DOWN_MS
// (answers for UP_MS, silent for DOWN_MS, repeating), noise:RATE (a stray byte with a share
// RATE, 0..1, of the replies). Times 1..60000 ms.
// The text ParseFault reads for `fault`, without the address: "silent", "slow:200",
// "flap:2000:500", "noise:0.05", "none".
std::string FaultText(const Fault& fault);

inline constexpr const char* kFaultKinds =
    "none, silent, badsum, truncate, slow:MS, late:MS, flap:UP_MS:DOWN_MS or noise:RATE";
struct AddressedFault {
  uint8_t address = 0;
  Fault fault;
};
Result<AddressedFault> ParseFault(const std::string& text);

}  // namespace sim
