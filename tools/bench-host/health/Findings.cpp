/*
 * Turns a finished health run into findings, each pairing a symptom with its figures and likely
 * causes. FindingsOf walks the devices, passes over those with too few requests, and reports one
 * that was not heard at all as silent without further checks. The others go through Late, Corrupt,
 * Stray and ComesAndGoes, each of which appends at most one finding to the shared vector, so one
 * device can have several. Attempts blocked by a dead line are summed across the devices and end
 * up in a single finding with slot -1.
 */
#include "Findings.h"

#include <fmt/format.h>

#include "LineSpeed.h"
#include "ReplyPercentiles.h"

namespace bench::health {

namespace {

std::string DeviceName(const DeviceState& d) { return fmt::format("device {} (address {})", d.slot, d.address); }

// A whole of 0 gives 0 rather than a division by zero; 3 of 1200 gives 0.25.
double Percent(uint64_t part, uint64_t whole) { return whole == 0 ? 0 : 100.0 * static_cast<double>(part) / whole; }

// Many enough and a large enough share of the requests to be a fault rather than a glitch.
bool IsFault(uint64_t events, uint64_t requests) {
  // Both limits must hold. Up to 2000 requests the minimum count decides, beyond that the share
  // does: in 5000 requests 4 events are too few and 6 are enough.
  return events >= kMinFaultEvents && static_cast<double>(events) >= kFaultShare * static_cast<double>(requests);
}

void Late(const DeviceState& d, int timeout_ms, std::vector<Finding>* out) {
  const ReplyPercentiles p = Summarize(d.reply_times);
  const uint64_t slow = RepliesAbove(d.reply_times, timeout_ms);
  // The share must be exceeded, not just reached: of 200 timed replies, 2 slow ones are still
  // accepted and 3 are not. A single reply counted in d.late is enough without it.
  const bool slowShare = p.count > 0 && static_cast<double>(slow) > kSlowShare * static_cast<double>(p.count);
  if (d.late == 0 && !slowShare) return;
  // The median picks the wording: against a time-out of 100 ms, a median of 120 ms reads "only
  // after", while a median of 40 ms with a few slow replies reads "sometimes".
  const bool always = p.median_ms > timeout_ms;
  std::string figures =
      fmt::format("replies took {} ms (median), {} ms (p99), {} ms at most, against a time-out of {} ms", p.median_ms,
                  p.p99_ms, p.max_ms, timeout_ms);
  figures += fmt::format("; {} of {} timed replies took longer than the time-out", slow, p.count);
  if (d.late > 0) figures += fmt::format("; {} came after it and {} thrown away", d.late, d.late == 1 ? "was" : "were");
  if (d.timeout_ms > timeout_ms) figures += fmt::format("; the kernel widened its time-out to {} ms", d.timeout_ms);
  out->push_back(
      {FindingKind::Late, d.slot,
       DeviceName(d) + (always ? " answers only after the time-out" : " sometimes answers after the time-out"), figures,
       "the time-out is too short for this device (a slow instrument, a converter that buffers, a long "
       "line): set timeout to the recommended value"});
}

void Corrupt(const DeviceState& d, std::vector<Finding>* out) {
  // Overlong replies are taken off the checksum errors because Stray gives them in its own
  // figures. The min keeps the unsigned subtraction from wrapping: 5 errors with 2 overlong
  // replies leave 3, 1 error with 2 leaves 0.
  const uint64_t checksum = d.checksumErrors - std::min(d.checksumErrors, d.overlong_replies);
  if (!IsFault(checksum + d.shortReplies, d.requests)) return;
  out->push_back({FindingKind::Corrupt, d.slot, DeviceName(d) + " sends damaged replies",
                  fmt::format("{} checksum errors and {} short replies in {} requests ({:.1f}%)", checksum,
                              d.shortReplies, d.requests, Percent(checksum + d.shortReplies, d.requests)),
                  "the wiring (A and B swapped or loose, a long stub), a missing or doubled termination resistor, a "
                  "baud rate or framing other than the instrument's, or another master sending on the bus"});
}

void Stray(const DeviceState& d, std::vector<Finding>* out) {
  // The stray bytes alone decide whether this is reported; overlong replies only add to the
  // figures, and the percentage is theirs.
  if (!IsFault(d.stray_bytes, d.requests)) return;
  out->push_back({FindingKind::Stray, d.slot, "bytes between frames around " + DeviceName(d),
                  fmt::format("{} stray bytes heard outside reply frames; {} {} longer than {} bytes in {} requests "
                              "({:.1f}%)",
                              d.stray_bytes, d.overlong_replies, d.overlong_replies == 1 ? "reply" : "replies",
                              kReplyBytes, d.requests, Percent(d.overlong_replies, d.requests)),
                  "electrical noise on the line: a shield not grounded (at one end), bus wires beside power cables "
                  "or drives, or an idle line without bias"});
}

void ComesAndGoes(const DeviceRun& r, std::vector<Finding>* out) {
  const DeviceState& d = r.state;
  // One sign is enough here, with no minimum count as in IsFault. The signs come from
  // HealthMonitor, since the device's own counters do not show the order in which replies and
  // time-outs came.
  if (r.dropouts == 0 && r.link_losses == 0 && !r.silent_at_end) return;
  std::string figures;
  if (r.dropouts > 0)
    figures = fmt::format("it fell silent {} times after answering and came back (the longest silence {:.1f} s)",
                          r.dropouts, r.longest_dropout_ms / 1000.0);
  else figures = "it answered, then fell silent";
  if (r.link_losses > 0) figures += fmt::format("; its link was lost {} times", r.link_losses);
  if (r.silent_at_end) figures += "; it was silent at the end of the run";
  figures += fmt::format("; {} time-outs in {} requests", d.timeouts, d.requests);
  out->push_back({FindingKind::ComesAndGoes, d.slot, DeviceName(d) + " comes and goes", figures,
                  "its power (a supply that sags, a restart) or a loose connector or terminal on its bus wires"});
}

}  // namespace

const char* KindName(FindingKind kind) {
  // There is no default case, so a compiler can warn when a new kind is left out. HealthPage puts
  // these names unescaped into a class and an attribute, and its style rules match on them, so a
  // renamed kind must be renamed there too.
  switch (kind) {
    case FindingKind::Silent:
      return "silent";
    case FindingKind::Late:
      return "late";
    case FindingKind::Corrupt:
      return "corrupt";
    case FindingKind::Stray:
      return "stray";
    case FindingKind::ComesAndGoes:
      return "comes-and-goes";
    case FindingKind::LineFailed:
      return "line-failed";
  }
  return "";
}

std::vector<Finding> FindingsOf(const HealthRun& run, int timeout_ms) {
  std::vector<Finding> out;
  uint64_t line_down = 0;
  for (const DeviceRun& r : run.devices) {
    const DeviceState& d = r.state;
    // Added before the check on kMinRequests, so that a device passed over for too few requests
    // still counts towards the line's finding.
    line_down += d.lineDown;
    if (d.requests < kMinRequests) continue;
    // A damaged or late reply also proves that something is there. HealthMonitor's Heard uses the
    // same sum; the two must change together.
    const uint64_t heard = d.good + d.late + d.checksumErrors + d.shortReplies;
    if (heard == 0) {
      out.push_back({FindingKind::Silent, d.slot, DeviceName(d) + " never answered",
                     fmt::format("{} requests, {} time-outs", d.requests, d.timeouts),
                     "no instrument at this address or at this line speed, no power, or its bus wires are off: "
                     "check the address and baud rate on its front panel, then the A and B wires"});
      // Without this, a mute device with two or more time-outs would be reported by ComesAndGoes
      // as well, because silent_at_end is set for it.
      continue;
    }
    Late(d, timeout_ms, &out);
    Corrupt(d, &out);
    Stray(d, &out);
    ComesAndGoes(r, &out);
  }
  if (line_down > 0 || !run.line_error.empty()) {
    std::string figures = fmt::format("{} attempts were not sent while the line was down", line_down);
    if (!run.line_error.empty()) figures += "; the last failure: " + run.line_error;
    out.push_back({FindingKind::LineFailed, -1, "the line itself failed during the run", figures,
                   "the serial adapter or converter: its cable, its power, its driver or its network link"});
  }
  return out;
}

}  // namespace bench::health
