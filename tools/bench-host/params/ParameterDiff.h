// Two sets of parameters compared device by device (by slot): the codes whose values differ,
// as a table for people and as JSON. A code is compared where both sides list it and one of them
// has a value for it; one that has a value on one side and none on the other differs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ParameterFile.h"

namespace bench {

struct CodeDifference {
  int code = 0;
  std::optional<int64_t> a, b;  // none: no value on that side
  std::string why_a, why_b;     // why a side has no value
};

struct DeviceDifference {
  int slot = 0;
  std::optional<int> address_a, address_b;  // none: the device is not on that side
  int compared = 0;                         // codes compared
  std::vector<CodeDifference> codes;        // the ones that differ, in code order
};

std::vector<DeviceDifference> CompareParameters(const ParameterSet& a, const ParameterSet& b);

// Per device a heading ("slot 1, address 5: 2 of 200 codes differ") and the differing codes
// under the two sides' names.
std::string DifferenceTable(const std::vector<DeviceDifference>& devices, const std::string& a_name,
                            const std::string& b_name);

// {"a": NAME, "b": NAME, "devices": [{"slot", "address": {"a", "b"}, "compared",
//  "differences": [{"code", "a", "b"}, ...]}]}, with "whyA"/"whyB" beside a side without a
// value; indented, with a final newline.
std::string DifferenceJson(const std::vector<DeviceDifference>& devices, const std::string& a_name,
                           const std::string& b_name);

}  // namespace bench
