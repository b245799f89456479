/*
 * Works out the time-out, retries and lost-after count from the replies and failures a run
 * counted, and the round time from its requests and the line's speed. Recommend first builds one
 * DeviceFigures per device, in the run's order, then passes the same Recommendation through three
 * steps that fill in values and word the reasons. RecommendRound pairs devices by index and reads
 * the speed, so both must be in place before it runs.
 */
#include "Recommendation.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace bench::health {

namespace {

// The bytes of one transaction on the wire, request and reply.
constexpr int kTransactionBytes = kRequestBytes + kReplyBytes;

// A 99th percentile of 35 ms gives 52.5, which is 5.25 steps, so 6 steps or 60 ms; 20 ms gives 30
// and is raised to the 50 ms minimum.
int TimeoutFor(int p99_ms) {
  const int stepped = static_cast<int>(std::ceil(p99_ms * kTimeoutMargin / kTimeoutStepMs)) * kTimeoutStepMs;
  return std::clamp(stepped, kMinTimeoutMs, kMaxTimeoutMs);
}

// Late, damaged and short replies count too: zero means that the device was silent throughout.
uint64_t Heard(const DeviceState& d) { return d.good + d.late + d.checksumErrors + d.shortReplies; }

// "1 in 12345" for a small chance, "0" for none.
std::string Chance(double p) {
  if (p <= 0) return "0";
  if (p >= 1) return "1";
  // A chance of 0.0001 reads "1 in 10000"; from a million on, two significant digits are enough.
  return 1 / p < 1e6 ? fmt::format("1 in {:.0f}", 1 / p) : fmt::format("1 in {:.2g}", 1 / p);
}

void RecommendTimeout(const Settings& settings, Recommendation* rec) {
  const DeviceFigures* slowest = nullptr;
  for (const DeviceFigures& f : rec->devices) {
    if (f.replies.count > 0 && (!slowest || f.replies.p99_ms > slowest->replies.p99_ms)) slowest = &f;
  }
  if (!slowest) {
    rec->timeout_ms = settings.timeout_ms;
    rec->timeout_why = "no device answered, so no reply time says otherwise: the configured time-out stays";
    return;
  }
  // TimeoutFor never falls as the percentile rises, so the slowest device's time-out covers the
  // others as well.
  rec->timeout_ms = slowest->timeout_ms;
  rec->timeout_why = fmt::format(
      "the slowest device, {}, answered 99 of 100 requests within {} ms; that and half as much again, rounded up to "
      "{} ms{}",
      slowest->slot, slowest->replies.p99_ms, kTimeoutStepMs,
      rec->timeout_ms == kMinTimeoutMs ? fmt::format(", and at least {} ms", kMinTimeoutMs) : std::string());
}

void RecommendRetries(uint64_t failed, uint64_t attempts, Recommendation* rec) {
  // The share is taken as the chance that one attempt fails, independent of the others, so a read
  // with n retries fails with share^(n + 1). At 2% one retry leaves 0.0004, above the target, and
  // two leave 0.000008, so 2 is chosen. Without attempts the share is 0 and the minimum stands.
  const double share = attempts == 0 ? 0 : static_cast<double>(failed) / static_cast<double>(attempts);
  int retry = kMinReadRetry;
  while (retry < kMaxReadRetry && std::pow(share, retry + 1) > kFailedReadsTarget) ++retry;
  const double read_fails = std::pow(share, retry + 1);
  rec->read_retry = retry;
  rec->read_retry_why = fmt::format(
      "{} of {} attempts failed with a time-out, a damaged or a short reply ({:.2f}%; late replies are left to the "
      "time-out); with {} {} a read fails with a chance of {}",
      failed, attempts, 100 * share, retry, retry == 1 ? "retry" : "retries", Chance(read_fails));
  if (read_fails > kFailedReadsTarget)
    rec->read_retry_why += fmt::format(
        ", still above 1 in {:.0f}: repair the line rather than retry more (see the findings)", 1 / kFailedReadsTarget);
  else rec->read_retry_why += fmt::format(", at most 1 in {:.0f}", 1 / kFailedReadsTarget);

  // The same rule one level up, on whole reads. If 20% of attempts fail, 3 retries leave 0.0016 a
  // read; three such in a row are still about 4e-9, four about 7e-12, so 4 is chosen, which is 4 *
  // (3 + 1) = 16 attempts.
  int lost = kMinLostAfter;
  while (lost < kMaxLostAfter && std::pow(read_fails, lost) > kFalseLossTarget) ++lost;
  rec->lost_after = lost;
  rec->lost_after_why = fmt::format(
      "{} failed reads in a row happen to a device that answers with a chance of {}; a device that stopped "
      "answering is lost after {} attempts",
      lost, Chance(std::pow(read_fails, lost)), lost * (retry + 1));
}

void RecommendRound(const HealthRun& run, const Settings& settings, Recommendation* rec) {
  const double transaction_ms = rec->speed.WireMs(kTransactionBytes);
  double line_ms = 0;
  double bytes = 0;
  for (size_t i = 0; i < run.devices.size(); ++i) {
    const DeviceState& d = run.devices[i].state;
    const DeviceFigures& f = rec->devices[i];
    rec->requests_per_round += f.requests_per_round;
    bytes += static_cast<double>(d.requests) * kRequestBytes + static_cast<double>(Heard(d)) * kReplyBytes +
             static_cast<double>(d.stray_bytes);
    if (f.replies.count == 0) continue;  // a silent device costs its time-outs, told in the findings
    // A transaction cannot be shorter than its bytes on the wire: at 9600 baud 8N1, 18 bytes take
    // 18.75 ms, so a 10 ms median counts as 18.75, plus the interval.
    line_ms += f.requests_per_round * (std::max<double>(f.replies.median_ms, transaction_ms) + settings.interval_ms);
  }
  rec->round_ms = std::max<double>(line_ms, settings.scan_ms.value_or(0));
  rec->round_why = fmt::format(
      "{:.1f} requests a round, each the device's median reply time and at least its {} bytes' {:.1f} ms on the wire "
      "at {}{}",
      rec->requests_per_round, kTransactionBytes, transaction_ms, rec->speed.Text(),
      settings.interval_ms > 0 ? fmt::format(", with {} ms between them", settings.interval_ms) : std::string());
  rec->round_why += settings.scan_ms
                        ? fmt::format("; a round takes at least --scan-ms {} ms", *settings.scan_ms)
                        : std::string("; the kernel's shortest round (--scan-ms) comes on top when longer");
  rec->bound_ms = rec->requests_per_round * transaction_ms;
  rec->measured_round_ms = run.round_ms;
  // The byte sum takes each reply at its full length, so it is an estimate; the cap keeps the
  // share within 0..1.
  rec->wire_use = run.seconds > 0 ? std::min(1.0, rec->speed.WireMs(bytes) / (run.seconds * 1000)) : 0;
  rec->wire_why = fmt::format(
      "the wire carried {:.0f} bytes in {:.1f} s, {:.1f}% of the time at {}; a round took {:.1f} ms (mean) against "
      "its bound of {:.1f} ms, the bytes of its requests and replies alone",
      bytes, run.seconds, 100 * rec->wire_use, rec->speed.Text(), rec->measured_round_ms, rec->bound_ms);
}

}  // namespace

Recommendation Recommend(const HealthRun& run, const Settings& settings, const LineSpeed& speed) {
  Recommendation rec;
  rec.speed = speed;
  uint64_t attempts = 0;
  uint64_t failed = 0;
  for (const DeviceRun& r : run.devices) {
    const DeviceState& d = r.state;
    DeviceFigures f;
    f.slot = d.slot;
    f.address = d.address;
    f.replies = Summarize(d.reply_times);
    if (f.replies.count > 0) f.timeout_ms = TimeoutFor(f.replies.p99_ms);
    // Retries are taken off, as they repeat a request of the round: 120 requests with 20 of them
    // retries over 50 rounds give 2 a round.
    if (run.rounds > 0) f.requests_per_round = static_cast<double>(d.requests - d.retries) / run.rounds;
    if (Heard(d) > 0) {
      // A device that never answered says nothing of the line's quality: its findings say it.
      attempts += d.requests;
      failed += d.timeouts + d.checksumErrors + d.shortReplies;
    }
    rec.devices.push_back(f);
  }
  kernel_report::ReplyTimes all;
  // The line's percentiles need the merged histogram; they cannot be had from the devices' own
  // percentiles.
  for (const DeviceRun& r : run.devices) all = Merged(all, r.state.reply_times);
  rec.line_replies = Summarize(all);
  RecommendTimeout(settings, &rec);
  RecommendRetries(failed, attempts, &rec);
  RecommendRound(run, settings, &rec);
  return rec;
}

}  // namespace bench::health
