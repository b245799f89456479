#include "WriteCheck.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "ChannelSession.h"
#include "TagAddress.h"

namespace bench {

namespace {

// Rounds of the poll after the one in which a write was carried out that are looked at for its
// read-back: the round in progress may have read the parameter before the write, the next one
// reads it after; the rest leave room for a read that failed.
constexpr uint64_t kFirstReadBackRound = 2;
constexpr uint64_t kLastReadBackRound = 4;

// Decimal digits with an optional sign and one decimal point; no blanks, exponents or
// hexadecimal, so that what is written is what was typed.
bool IsDecimal(const std::string& v) {
  size_t i = !v.empty() && (v[0] == '-' || v[0] == '+') ? 1 : 0;
  size_t digits = 0;
  bool point = false;
  for (; i < v.size(); ++i) {
    if (v[i] >= '0' && v[i] <= '9') ++digits;
    else if (v[i] == '.' && !point) point = true;
    else return false;
  }
  return digits > 0;
}

std::string RangeText(const RegisterRange& range) {
  return std::to_string(range.min) + ".." + std::to_string(range.max);
}

}  // namespace

kalvera::Result<WriteText> SplitWrite(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return kalvera::Unexpected("'" + text + "' is not TAG=VALUE");
  return WriteText{text.substr(0, eq), text.substr(eq + 1)};
}

kalvera::Result<WritePlan> PlanWrite(const std::string& tag, const std::string& value,
                                     const std::vector<RegisterRange>& ranges) {
  const std::optional<TagAddress> address = ParseTagAddress(tag);
  const RegisterRange* parm = nullptr;
  bool known = address && address->IsLink();
  for (const RegisterRange& range : ranges) {
    const std::string name = RegisterKey(range.name);
    if (address && name == address->name) known = true;
    if (name == "PARM") parm = &range;
  }
  if (!address || !address->IsParameter()) {
    return kalvera::Unexpected(
        known ? tag + " is read-only: only parameters (PARM tags) can be written"
              : "'" + tag + "' is not a register of the driver; only parameters (PARM tags) can be written");
  }
  if (!parm) return kalvera::Unexpected("the driver's register list has no PARM register");
  if (!IsDecimal(value)) return kalvera::Unexpected(tag + ": the value '" + value + "' is not a decimal number");
  WritePlan planned;
  planned.tag = tag;
  planned.value = value;
  planned.number = std::strtod(value.c_str(), nullptr);
  const double rounded = std::nearbyint(planned.number);  // the default rounding: halves to even
  if (!(rounded >= parm->min && rounded <= parm->max))
    return kalvera::Unexpected(tag + ": the value " + value + " is outside the parameter's range " + RangeText(*parm));
  planned.rounded = static_cast<int64_t>(rounded);
  planned.kernel_value = std::to_string(planned.rounded);
  if (rounded != planned.number) {
    planned.note = value + " is sent as " + std::to_string(planned.rounded);
    if (std::fabs(planned.number - std::trunc(planned.number)) == 0.5)
      planned.note += " (a half goes to the even integer)";
  }
  return planned;
}

int64_t ExpectedReadBack(int64_t rounded) {
  const int64_t field = ((rounded % kFieldModulus) + kFieldModulus) % kFieldModulus;
  return field > kLargestPositiveField ? field - kFieldModulus : field;
}

int64_t WriteValueFor(int64_t read_back) {
  return read_back < -kLargestPositiveField ? read_back + kFieldModulus : read_back;
}

std::string SignRuleNote(int64_t read_back) {
  const int64_t written = WriteValueFor(read_back);
  if (written == read_back) return std::string();
  return std::to_string(read_back) + " is written as " + std::to_string(written) +
         ": the instrument's parameters are 16-bit and the driver reads values above 9999 as negative (value - 65536)";
}

bool ReadBackConfirms(const WritePlan& plan, double read_back, std::string* explanation) {
  explanation->clear();
  const int64_t expected = ExpectedReadBack(plan.rounded);
  if (read_back != static_cast<double>(expected)) return false;
  if (expected != plan.rounded) {
    *explanation =
        std::to_string(plan.rounded) + " reads back as " + std::to_string(expected) +
        ": the instrument's parameters are 16-bit and the driver reads values above 9999 as negative (value - 65536)";
  }
  return true;
}

namespace {

using Clock = std::chrono::steady_clock;
using kernel_report::DeviceCounters;

// The counters of the device a tag polls: its own slot's, or every device's together for an
// address without one.
DeviceCounters CountersOf(const Snapshot& snapshot, const std::optional<int>& slot) {
  DeviceCounters sum;
  for (const DeviceState& d : snapshot.devices) {
    if (slot && d.slot != *slot) continue;
    sum.requests += d.requests;
    sum.good += d.good;
    sum.timeouts += d.timeouts;
    sum.shortReplies += d.shortReplies;
    sum.checksumErrors += d.checksumErrors;
    sum.late += d.late;
    sum.lineDown += d.lineDown;
  }
  return sum;
}

// What came back while a write failed, from the device's counters before and after it (which
// hold the read that was under way when the write was queued, too).
std::string WhyTheWriteFailed(const DeviceCounters& before, const DeviceCounters& after, int attempts) {
  const uint64_t requests = after.requests - before.requests;
  const uint64_t line_down = after.lineDown - before.lineDown;
  const uint64_t replies = (after.good - before.good) + (after.shortReplies - before.shortReplies) +
                           (after.checksumErrors - before.checksumErrors) + (after.late - before.late);
  const std::string tries = std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts");
  if (requests == 0 && line_down == 0) return "the driver built no request for it";
  if (requests == 0) return "the line was down (" + tries + ")";
  if (replies == 0) return "no answer from the instrument after " + tries;
  std::string classes;
  const auto add = [&classes](bool seen, const char* what) {
    if (seen) classes += (classes.empty() ? ": " : ", ") + std::string(what);
  };
  add(after.shortReplies > before.shortReplies, "short replies");
  add(after.checksumErrors > before.checksumErrors, "checksum errors");
  add(after.late > before.late, "late replies");
  return "no reply confirmed it after " + tries + classes;
}

// Whether the tag's value in a snapshot read at `read_at` or later was stored after `after`:
// its age is whole milliseconds, cut down.
bool StoredAfter(const TagState& tag, Clock::time_point read_at, Clock::time_point after) {
  return tag.age_ms && read_at - std::chrono::milliseconds(*tag.age_ms + 1) > after;
}

}  // namespace

// The write is carried out when the kernel counts it done or failed (writes are made one at a
// time); a value read back is one the kernel stored after that, in a round that began after it.
WriteOutcome WriteAndConfirm(const ChannelSession& channel, int tag_index, const WritePlan& plan) {
  WriteOutcome outcome;
  const kalvera::Result<Snapshot> read = channel.Read();
  if (!read) {
    outcome.message = "the write to " + plan.tag + " failed: " + read.Error();
    return outcome;
  }
  const Snapshot& before = *read;
  if (const kalvera::Result<void> written = channel.Write(tag_index, plan.kernel_value); !written) {
    outcome.message = "the write to " + plan.tag + " failed: " + written.Error();
    return outcome;
  }
  const uint64_t finished = before.writes_done + before.writes_failed;
  const kalvera::Result<Snapshot> answered =
      channel.WaitFor([finished](const Snapshot& s) { return s.writes_done + s.writes_failed > finished; },
                      "answer to the write", 2 * channel.RoundLimitMs());
  if (!answered) {
    outcome.message = "the write to " + plan.tag + " failed: " + answered.Error();
    return outcome;
  }
  const Snapshot& done = *answered;
  const Clock::time_point carried_out = Clock::now();
  if (done.writes_failed > before.writes_failed) {
    const std::optional<TagAddress> address = ParseTagAddress(plan.tag);
    const std::optional<int> slot = address ? address->slot : std::nullopt;
    outcome.message = "the write to " + plan.tag + " failed: " +
                      WhyTheWriteFailed(CountersOf(before, slot), CountersOf(done, slot), channel.WriteAttempts());
    return outcome;
  }

  const std::string wrote = plan.tag + ": wrote " + plan.value + (plan.note.empty() ? "" : " (" + plan.note + ")");
  for (uint64_t round = kFirstReadBackRound; round <= kLastReadBackRound; ++round) {
    if (const kalvera::Result<Snapshot> scanned =
            channel.WaitForScans(done.scans + round, static_cast<int>(round) * channel.RoundLimitMs());
        !scanned) {
      outcome.message = "the write to " + plan.tag + " was not confirmed: " + scanned.Error();
      return outcome;
    }
    const Clock::time_point read_at = Clock::now();
    const kalvera::Result<Snapshot> after = channel.Read();
    if (!after) {
      outcome.message = "the write to " + plan.tag + " was not confirmed: " + after.Error();
      return outcome;
    }
    const TagState& tag = after->tags.at(static_cast<size_t>(tag_index));
    if (!StoredAfter(tag, read_at, carried_out)) continue;
    outcome.read_back = ValueText(tag);
    std::string explanation;
    if (tag.value.is_number() && ReadBackConfirms(plan, tag.value.get<double>(), &explanation)) {
      outcome.confirmed = true;
      outcome.message =
          wrote + ", read back " + outcome.read_back + (explanation.empty() ? "" : " (" + explanation + ")");
    } else {
      outcome.message = "the write to " + plan.tag + " was not confirmed: the instrument answers " + outcome.read_back +
                        " after it, expected " + std::to_string(ExpectedReadBack(plan.rounded));
    }
    return outcome;
  }
  outcome.message = "the write to " + plan.tag +
                    " was answered but not confirmed: no read of it came back after the write (the instrument did "
                    "not answer)";
  return outcome;
}

}  // namespace bench
