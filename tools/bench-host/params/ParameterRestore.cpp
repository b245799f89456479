/*
 * Turns saved parameter values into checked writes, drops those the instrument already holds, and
 * makes the rest one at a time. PlanDeviceRestore builds the steps without touching the line,
 * DifferingSteps filters them against a fresh read, and PlannedRestore or RunRestore makes the
 * report that RestoreTable prints. In a report, steps, states and results are parallel: index i
 * means the same step in all three, so they must keep equal lengths.
 */
#include "ParameterRestore.h"

#include <algorithm>

#include <fmt/format.h>

#include "ChannelSession.h"
#include "ParameterRead.h"

namespace bench {

namespace {

// The shortest round of a write's channel. A value read back counts only when its age, on the
// kernel's coarse value clock (a tick of up to 16 ms), shows it was stored after the write: a
// round over one code at memory speed is far shorter, and every read would look older.
constexpr int kWriteRoundMs = 25;

// Empty when the number written is the saved one. A saved -55536 planned as 10000 gives " as
// 10000", so its row reads "to write as 10000".
std::string Written(const RestoreStep& step) {
  return step.plan.rounded == step.saved ? std::string() : " as " + std::to_string(step.plan.rounded);
}

std::string Result(const RestoreReport& report, size_t i) {
  const RestoreStep& step = report.steps[i];
  switch (report.states[i]) {
    case StepState::Planned:
      return "to write" + Written(step);
    case StepState::Written:
      return "written" + Written(step) + ", read back " + report.results[i];
    case StepState::Failed:
      return "failed: " + report.results[i];
    case StepState::Left:
      return "left";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler that warns
  // about unhandled enumerators can point at a newly added state.
  return std::string();
}

}  // namespace

// Appends to `steps`, so a caller can gather several devices in one list. On a failure the steps
// planned before the bad value stay in it.
kalvera::Result<void> PlanDeviceRestore(const DeviceParameters& saved, const DeviceSetting& device,
                                        const std::string& file, const std::vector<RegisterRange>& registers,
                                        std::vector<RestoreStep>* steps) {
  for (const auto& [code, value] : saved.values) {
    RestoreStep step;
    step.device = device;
    step.code = code;
    step.saved = value;
    const auto line = saved.lines.find(code);
    // A code without a line of its own falls back to its device's line, so that the error still
    // points into the file.
    step.line = line == saved.lines.end() ? saved.line : line->second;
    // The tag takes the slot of the target device, not the one stored with the saved values.
    kalvera::Result<WritePlan> plan =
        PlanWrite(ParameterTag(device.slot, code), std::to_string(WriteValueFor(value)), registers);
    if (!plan) {
      const std::string note = SignRuleNote(value);
      return Unexpected(file + ":" + std::to_string(step.line) + ": " + plan.Error() +
                        (note.empty() ? "" : " (" + note + ")"));
    }
    step.plan = std::move(*plan);
    steps->push_back(std::move(step));
  }
  return {};
}

std::vector<RestoreStep> DifferingSteps(const std::vector<RestoreStep>& steps, const DeviceParameters& live) {
  std::vector<RestoreStep> differing;
  // Each step is a copy: `before` is filled in and the step moved out while the caller's list
  // stays as it was.
  for (RestoreStep step : steps) {
    const auto found = live.values.find(step.code);
    if (found != live.values.end()) step.before = found->second;
    // Both sides are values as the driver reads them, so a saved -55536 matches a live -55536 and
    // is not written again. A code without a live value is kept.
    if (!step.before || *step.before != step.saved) differing.push_back(std::move(step));
  }
  return differing;
}

size_t RestoreReport::Count(StepState state) const {
  return static_cast<size_t>(std::count(states.begin(), states.end(), state));
}

RestoreReport PlannedRestore(const std::vector<RestoreStep>& steps) {
  RestoreReport report;
  report.steps = steps;
  report.states.assign(steps.size(), StepState::Planned);
  report.results.assign(steps.size(), std::string());
  return report;
}

RestoreReport RunRestore(const Settings& link, const std::vector<RestoreStep>& steps, const RestoreTold& told,
                         const volatile std::sig_atomic_t* interrupted) {
  RestoreReport report = PlannedRestore(steps);
  // Starting from Left means that any way out of the loop leaves the steps not reached with the
  // right state.
  std::fill(report.states.begin(), report.states.end(), StepState::Left);
  for (size_t i = 0; i < steps.size(); ++i) {
    // Looked at only between writes, so a write under way is finished and confirmed or failed
    // first. Ctrl-C during the last write meets no further check, and the report then counts as
    // complete.
    if (*interrupted) {
      report.interrupted = true;
      break;
    }
    const RestoreStep& step = steps[i];
    WriteOutcome outcome;
    ChannelSession channel;
    Settings settings = ParameterChannel(link, step.device, {step.code});
    // Set after ParameterChannel, to replace the zero shortest round that plain reads use.
    settings.scan_ms = kWriteRoundMs;
    if (const kalvera::Result<void> opened = channel.Open(settings); !opened) {
      outcome.message = "the write to " + step.plan.tag + " failed: " + opened.Error();
    } else {
      outcome = WriteAndConfirm(channel, 0, step.plan);
      const uint8_t stop = channel.Close();
      // A non-zero answer to the close turns even a confirmed write into a failed one. When the
      // write had already failed, its own message is kept, as it names the earlier cause.
      if (outcome.confirmed && stop != 0) {
        outcome.confirmed = false;
        outcome.message = step.plan.tag + " was written, but FreeDriver answered " + std::to_string(stop);
      }
    }
    report.states[i] = outcome.confirmed ? StepState::Written : StepState::Failed;
    report.results[i] = outcome.confirmed ? outcome.read_back : outcome.message;
    // Called for a failed write too, before the loop stops, so each attempted step is told.
    told(step, outcome);
    if (!outcome.confirmed) break;
  }
  return report;
}

std::string RestoreTable(const RestoreReport& report) {
  std::string text =
      fmt::format("{:<4}  {:>7}  {:>4}  {:>7}  {:>7}  {}\n", "slot", "address", "code", "saved", "before", "result");
  std::string note;
  for (size_t i = 0; i < report.steps.size(); ++i) {
    const RestoreStep& s = report.steps[i];
    text += fmt::format("{:<4}  {:>7}  {:>4}  {:>7}  {:>7}  {}\n", s.device.slot, s.device.address, s.code, s.saved,
                        s.before ? std::to_string(*s.before) : "-", Result(report, i));
    if (note.empty()) note = SignRuleNote(s.saved);
  }
  if (!note.empty()) text += "(" + note + ")\n";
  return text;
}

}  // namespace bench
