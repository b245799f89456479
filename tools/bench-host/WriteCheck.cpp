#include "WriteCheck.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "ChannelSession.h"

namespace bench {

namespace {

// Rounds of the poll after the one in which a write was queued that are looked at for its
// read-back: the write goes out ahead of the next round's reads, so the round after that has
// read the parameter again; the rest leave room for the write's retries.
constexpr uint64_t kFirstReadBackRound = 2;
constexpr uint64_t kLastReadBackRound = 4;

// The parameter field of a reply is 16 bits wide; the driver reads fields above this as
// negative.
constexpr int64_t kFieldModulus = 65536;
constexpr int64_t kLargestPositiveField = 9999;

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The register name of a tag address: its leading letters and underscores, upper-cased
// ("Q_SUM1:0" -> "Q_SUM", "devicelink2:" -> "DEVICELINK").
std::string RegisterOf(const std::string& tag) {
  size_t end = 0;
  while (end < tag.size() && (std::isalpha(static_cast<unsigned char>(tag[end])) || tag[end] == '_')) ++end;
  return Upper(tag.substr(0, end));
}

bool IsLinkTag(const std::string& name) {
  return name == "COMMLINK" || name == "ENCOMMLINK" || name == "DEVICELINK" || name == "ENDEVICELINK";
}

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

bool SplitWrite(const std::string& text, std::string* tag, std::string* value, std::string* error) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    *error = "'" + text + "' is not TAG=VALUE";
    return false;
  }
  *tag = text.substr(0, eq);
  *value = text.substr(eq + 1);
  return true;
}

bool PlanWrite(const std::string& tag, const std::string& value, const std::vector<RegisterRange>& ranges,
               WritePlan* plan, std::string* error) {
  const std::string name = RegisterOf(tag);
  const RegisterRange* parm = nullptr;
  bool known = IsLinkTag(name);
  for (const RegisterRange& range : ranges) {
    if (Upper(range.name) == name) known = true;
    if (Upper(range.name) == "PARM") parm = &range;
  }
  if (name != "PARM") {
    *error = known ? tag + " is read-only: only parameters (PARM tags) can be written"
                   : "'" + tag + "' is not a register of the driver; only parameters (PARM tags) can be written";
    return false;
  }
  if (!parm) {
    *error = "the driver's register list has no PARM register";
    return false;
  }
  if (!IsDecimal(value)) {
    *error = tag + ": the value '" + value + "' is not a decimal number";
    return false;
  }
  WritePlan planned;
  planned.tag = tag;
  planned.value = value;
  planned.number = std::strtod(value.c_str(), nullptr);
  const double rounded = std::nearbyint(planned.number);  // the default rounding: halves to even
  if (!(rounded >= parm->min && rounded <= parm->max)) {
    *error = tag + ": the value " + value + " is outside the parameter's range " + RangeText(*parm);
    return false;
  }
  planned.rounded = static_cast<int64_t>(rounded);
  if (rounded != planned.number) {
    planned.note = value + " is sent as " + std::to_string(planned.rounded);
    if (std::fabs(planned.number - std::trunc(planned.number)) == 0.5)
      planned.note += " (a half goes to the even integer)";
  }
  *plan = planned;
  return true;
}

int64_t ExpectedReadBack(int64_t rounded) {
  const int64_t field = ((rounded % kFieldModulus) + kFieldModulus) % kFieldModulus;
  return field > kLargestPositiveField ? field - kFieldModulus : field;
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

WriteOutcome WriteAndConfirm(const ChannelSession& channel, int tag_index, const WritePlan& plan) {
  WriteOutcome outcome;
  Snapshot before;
  std::string error;
  if (!channel.Read(&before, &error) || !channel.Write(tag_index, plan.value, &error)) {
    outcome.message = "the write to " + plan.tag + " failed: " + error;
    return outcome;
  }
  const std::string wrote = plan.tag + ": wrote " + plan.value + (plan.note.empty() ? "" : " (" + plan.note + ")");
  for (uint64_t round = kFirstReadBackRound; round <= kLastReadBackRound; ++round) {
    Snapshot after;
    if (!channel.WaitForScans(before.scans + round, static_cast<int>(round) * channel.RoundLimitMs(), &after, &error)) {
      outcome.message = "the write to " + plan.tag + " was not confirmed: " + error;
      return outcome;
    }
    const TagState& tag = after.tags.at(static_cast<size_t>(tag_index));
    outcome.read_back = ValueText(tag);
    std::string explanation;
    if (tag.link && tag.value.is_number() && ReadBackConfirms(plan, tag.value.get<double>(), &explanation)) {
      outcome.confirmed = true;
      outcome.message =
          wrote + ", read back " + outcome.read_back + (explanation.empty() ? "" : " (" + explanation + ")");
      return outcome;
    }
  }
  outcome.message = "the write to " + plan.tag + " was not confirmed: the instrument answers " + outcome.read_back +
                    ", expected " + std::to_string(ExpectedReadBack(plan.rounded));
  return outcome;
}

}  // namespace bench
