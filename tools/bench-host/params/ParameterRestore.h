// Saved parameters written back: every saved value checked as a write before anything is
// written, then only the codes the instrument does not hold now, in code order, each confirmed
// by the instrument's echo and read back before the next; the first failure stops it.
#pragma once
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ParameterFile.h"
#include "Settings.h"
#include "WriteCheck.h"

namespace bench {

struct RestoreStep {
  DeviceSetting device;  // where it is written: the configured slot and address
  int code = 0;
  int64_t saved = 0;              // as the driver reads it
  std::optional<int64_t> before;  // what the instrument held; none when it gave no value
  WritePlan plan;                 // the write, within the driver's range
  int line = 0;                   // the code's line in the file
};

// A step for each saved value of `saved`, to be written to `device`, each checked by the
// driver's range (`registers`, GetTagAddrList) with the sign rule applied (a saved -55536 is
// written as 10000). Fails with "FILE:LINE: PARM1:7: reason" for the first that cannot be.
kalvera::Result<void> PlanDeviceRestore(const DeviceParameters& saved, const DeviceSetting& device,
                                        const std::string& file, const std::vector<RegisterRange>& registers,
                                        std::vector<RestoreStep>* steps);

// The steps whose code the instrument does not hold now, by `live`, what was just read from it
// (a code that gave no value counts as differing), with what it held.
std::vector<RestoreStep> DifferingSteps(const std::vector<RestoreStep>& steps, const DeviceParameters& live);

enum class StepState { Planned, Written, Failed, Left };

struct RestoreReport {
  std::vector<RestoreStep> steps;
  std::vector<StepState> states;     // one per step
  std::vector<std::string> results;  // per step: the value read back after a confirmed write, the
                                     // reason of a failed one, empty for the others
  bool interrupted = false;          // stopped by Ctrl-C after a confirmed write
  size_t Count(StepState state) const;
};

// Told after each write: the step and what the write came to.
using RestoreTold = std::function<void(const RestoreStep& step, const WriteOutcome& outcome)>;

// Makes the writes in order. Each goes through a channel of its own that polls only its code,
// so that the read-back comes one short round after the write instead of after a round over
// every code. Stops at the first write that is not confirmed, or after the current one when
// `interrupted` is set; the steps not reached are Left.
RestoreReport RunRestore(const Settings& link, const std::vector<RestoreStep>& steps, const RestoreTold& told,
                         const volatile std::sig_atomic_t* interrupted);

// A row per step (slot, address, code, saved, before, result); a step whose saved value is
// written as another number says so, and a note under the table gives the reason once.
std::string RestoreTable(const RestoreReport& report);

// The report of a dry run: every step Planned.
RestoreReport PlannedRestore(const std::vector<RestoreStep>& steps);

}  // namespace bench
