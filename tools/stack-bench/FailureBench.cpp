/*
 * Runs each scenario as a self-contained measurement that opens its own paced line and channel,
 * sets a fault in the in-process simulator and works from channel snapshots. The silent run takes
 * a baseline on one line, then silences the last instrument of a second line after it was heard,
 * and reads the attempt times from the trace once that channel has closed. The late run writes
 * known parameter values before its channel opens and compares tags with them while polling. A
 * failed combination becomes a table row with its reason, and the remaining ones still run.
 */
#include "FailureBench.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Measure.h"
#include "PacedLine.h"

namespace bench {

namespace {

using kalvera::Result;

constexpr int kHealthy = 4;  // instruments 1 to 4 answer; 5 falls silent
// Must stay kHealthy + 1: the silent run creates devices 1 to kSilentSlot, and the healthy sums
// stop at kHealthy.
constexpr int kSilentSlot = 5;
// Must stay the highest slot of its run. The tags PV1 and PV2, the final sum over slots 1 and 2
// and the printed heading name the others literally.
constexpr int kLateSlot = 3;  // the late one, beside healthy 1 and 2
// The late instrument's parameters, each with a value of its own, so that a reply taken for
// another request shows.
constexpr int kLateParameters[] = {25, 26, 27};
// Paired by index with kLateParameters. All are below 10000, so AsTag leaves them unchanged.
constexpr int kLateValues[] = {1111, 2222, 3333};
constexpr int kLookMs = 20;           // how often the late scenario's tags are looked at
constexpr int kLostWithinMs = 60000;  // how long the silent instrument may take to be lost

// Slot and address are the same number, which lets a slot be passed where FailedAttemptsMs expects
// an address.
std::vector<DeviceSetting> Devices(int count) {
  std::vector<DeviceSetting> devices;
  for (int n = 1; n <= count; ++n) devices.push_back({n, n});
  return devices;
}

// PV and parameter 25 of each instrument: one read per device and scan.
Settings ScanOf(int count, const std::string& transport) {
  Settings settings;
  settings.transport = transport;
  settings.devices = Devices(count);
  for (int n = 1; n <= count; ++n) {
    settings.tags.push_back("PV" + std::to_string(n) + ":0");
    settings.tags.push_back("PARM" + std::to_string(n) + ":25");
  }
  settings.scan_ms = 0;
  return settings;
}

// Good replies per second of instruments 1 to kHealthy over `seconds` of a running channel.
// `last` is the snapshot the span ends with.
Result<double> HealthyRate(const ChannelSession& channel, double seconds, Snapshot* last) {
  const Result<Snapshot> first = channel.Read();
  if (!first) return first.Failure();
  const auto t0 = SteadyClock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  Result<Snapshot> end = channel.Read();
  if (!end) return end.Failure();
  *last = std::move(*end);
  // The span is measured, since the sleep may overrun and the second read takes time too. A good
  // count rising from 400 to 520 over 3.0 s gives 40 per second.
  const double span = Seconds(SteadyClock::now() - t0);
  return static_cast<double>(SumOf(*last, &DeviceState::good, 1, kHealthy) -
                             SumOf(*first, &DeviceState::good, 1, kHealthy)) /
         span;
}

// The result points into `snapshot` and is valid only while that snapshot lives unchanged; null
// when no device has the slot.
const DeviceState* DeviceIn(const Snapshot& snapshot, int slot) {
  for (const DeviceState& d : snapshot.devices) {
    if (d.slot == slot) return &d;
  }
  return nullptr;
}

// The milliseconds from each request of `address` that got no byte back to the next request
// on the line, from a frame trace.
std::vector<int> FailedAttemptsMs(const std::string& trace, int address) {
  // Address 5 gives the mark ">> 85", the start of a request to it in the trace.
  const std::string mark = fmt::format(">> {:02X}", 0x80 + address);
  std::vector<int> spans;
  std::istringstream in(trace);
  std::string line;
  int pending = -1;  // the time of an unanswered request of `address`, -1: none
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int ms = 0;
    std::string direction;
    if (!(fields >> ms >> direction)) continue;
    // Bytes from the line clear the pending request, so an answered request adds no span.
    if (direction == "<<") pending = -1;
    if (direction != ">>") continue;
    // A retry to the same address also ends the span, so attempts are counted one by one. Requests
    // to 85 at 1000 and 1300, then one to 81 at 1600, with nothing received, give 300 and 300. A
    // request with none after it adds nothing.
    if (pending >= 0) spans.push_back(ms - pending);
    pending = line.find(mark) != std::string::npos ? ms : -1;
  }
  return spans;
}

std::string ReadTrace(const std::string& dir) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream file(entry.path());
    std::stringstream content;
    content << file.rdbuf();
    text += content.str();
  }
  return text;
}

struct SilentRun {
  double alone = 0;    // updates per second of the healthy ones alone
  double beside = 0;   // the same beside the lost one
  int attempt_ms = 0;  // the median cost of one failed attempt
  int attempts = 0;
  uint64_t probes = 0;  // requests to the lost one while the rate beside it was measured
};

// The baseline has a scope of its own, so its line and channel are gone before the second line
// starts. In both parts the channel is declared after the line and therefore destroyed first,
// while the line it uses still exists.
Result<SilentRun> MeasureSilent(int baud, bool tcp, double seconds) {
  SilentRun run;
  {
    PacedLine line;
    ChannelSession channel;
    Snapshot last;
    if (Result<void> opened = OpenPacedLine(Devices(kHealthy), baud, tcp, &line); !opened) return opened.Failure();
    if (Result<void> opened = channel.Open(ScanOf(kHealthy, line.transport)); !opened) return opened.Failure();
    if (Result<Snapshot> scanned = channel.WaitForScans(2, channel.RoundLimitMs()); !scanned) return scanned.Failure();
    const Result<double> alone = HealthyRate(channel, seconds, &last);
    if (!alone) return alone.Failure();
    run.alone = *alone;
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / fmt::format("kalvera-stack-bench-{}-{}", baud, tcp ? "tcp" : "pty");
  // Frames left from an earlier run at the same baud rate and transport would otherwise be counted
  // as attempts of this one.
  std::filesystem::remove_all(dir);
  PacedLine line;
  if (Result<void> opened = OpenPacedLine(Devices(kSilentSlot), baud, tcp, &line); !opened) return opened.Failure();
  Settings settings = ScanOf(kSilentSlot, line.transport);
  settings.trace_dir = dir.string();
  settings.trace_max_mb = 100;
  Snapshot first, last;
  {
    ChannelSession channel;
    if (Result<void> opened = channel.Open(settings); !opened) return opened.Failure();
    if (Result<Snapshot> scanned = channel.WaitForScans(2, channel.RoundLimitMs()); !scanned) return scanned.Failure();
    // The instrument dies: it was heard, and now nothing comes.
    line.own.simulator->Instruments().SetFault(kSilentSlot, sim::Fault{sim::FaultKind::Silent});
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kLostWithinMs);
    for (;;) {
      Result<Snapshot> read = channel.Read();
      if (!read) return read.Failure();
      first = std::move(*read);
      // Lost: its link is down (a kernel that probes says when it probes next as well).
      const DeviceState* silent = DeviceIn(first, kSilentSlot);
      // A snapshot without the device counts as not lost yet, and the wait goes on until the
      // deadline.
      if (silent && !silent->link) break;
      if (SteadyClock::now() > deadline)
        return Unexpected("the silent instrument was not lost within " + std::to_string(kLostWithinMs) + " ms");
      std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
    }
    // Starts only after the loss, so the retries leading up to it do not lower the rate. `first`
    // still holds the look that saw the link down, which makes it the starting point for the probe
    // count.
    const Result<double> beside = HealthyRate(channel, seconds, &last);
    if (!beside) return beside.Failure();
    run.beside = *beside;
    run.probes = DeviceIn(last, kSilentSlot)->requests - DeviceIn(first, kSilentSlot)->requests;
  }  // closed: the trace is complete
  // The trace spans the whole session, so these attempts include the ones that led to the loss,
  // while `probes` counts only requests after it.
  std::vector<int> spans = FailedAttemptsMs(ReadTrace(dir.string()), kSilentSlot);
  std::filesystem::remove_all(dir);
  if (spans.empty()) return Unexpected("no failed attempt in the trace");
  std::sort(spans.begin(), spans.end());
  // With an even count this is the upper of the two middle values: of 4 spans, the third smallest.
  run.attempt_ms = spans[spans.size() / 2];
  run.attempts = static_cast<int>(spans.size());
  return run;
}

struct LateRun {
  uint64_t samples = 0;  // parameter values looked at
  uint64_t wrong = 0;    // of them, another parameter's value
  DeviceState late;      // the late instrument's counters at the end
  uint64_t healthy_good = 0;
  uint64_t healthy_failed = 0;
};

// Converts the simulator's unsigned 16-bit value to the signed number a tag is compared with: 1111
// stays 1111, 65535 becomes -1.
int AsTag(int raw) { return raw > 9999 ? raw - 65536 : raw; }

Result<LateRun> MeasureLate(int baud, bool tcp, int late_ms, double seconds) {
  LateRun run;
  PacedLine line;
  if (Result<void> opened = OpenPacedLine(Devices(kLateSlot), baud, tcp, &line); !opened) return opened.Failure();
  sim::Bus& bus = line.own.simulator->Instruments();
  // Writes the values straight into the simulator, not over the line, before the channel opens, so
  // that its first read already finds them.
  for (size_t i = 0; i < std::size(kLateParameters); ++i) {
    bus.Handle(
        sim::Request{kLateSlot, true, static_cast<uint8_t>(kLateParameters[i]), static_cast<uint16_t>(kLateValues[i])});
  }
  sim::Fault slow{sim::FaultKind::Slow};
  slow.delay_ms = late_ms;
  bus.SetFault(kLateSlot, slow);
  Settings settings;
  settings.transport = line.transport;
  settings.devices = Devices(kLateSlot);
  // The parameter tags go in first because the check below pairs s.tags[i] with
  // kLateParameters[i]; a tag put before them would shift the pairs.
  for (int code : kLateParameters)
    settings.tags.push_back("PARM" + std::to_string(kLateSlot) + ":" + std::to_string(code));
  settings.tags.push_back("PV1:0");
  settings.tags.push_back("PV2:0");
  ChannelSession channel;
  if (Result<void> opened = channel.Open(settings); !opened) return opened.Failure();
  Snapshot s;
  const auto end = SteadyClock::now() + std::chrono::duration<double>(seconds);
  while (SteadyClock::now() < end) {
    Result<Snapshot> read = channel.Read();
    if (!read) return read.Failure();
    s = std::move(*read);
    for (size_t i = 0; i < std::size(kLateParameters); ++i) {
      const TagState& tag = s.tags[i];
      // No scan is awaited before this loop, so a tag may not hold a number yet; such looks are
      // left out of the samples.
      if (!tag.value.is_number_integer()) continue;
      // Counts looks, not replies: the same value is counted again at each look. Three seconds at
      // 20 ms allow at most about 150 looks, or 450 samples for three tags.
      ++run.samples;
      const std::optional<uint16_t> held = bus.Parameter(kLateSlot, kLateParameters[i]);
      // A reply to parameter 26 taken for 25 would show 2222 against 1111 and count as wrong. So
      // does a parameter the simulator does not hold.
      if (!held || tag.value.get<int>() != AsTag(*held)) ++run.wrong;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
  }
  // The counters are taken as they stand, without subtracting a first reading, because the channel
  // was opened for this run alone.
  run.late = *DeviceIn(s, kLateSlot);
  for (int slot : {1, 2}) {
    const DeviceState& d = *DeviceIn(s, slot);
    run.healthy_good += d.good;
    run.healthy_failed += d.requests - d.good;
  }
  return run;
}

}  // namespace

bool PrintFailures(const FailureOptions& options) {
  bool all = true;
  std::printf(
      "a silent instrument beside %d healthy ones (PV and PARM:25 each), time-out 300 ms, one read retry, lost after "
      "3\n",
      kHealthy);
  std::printf("%-10s %8s %16s %10s %14s %14s %8s %8s  %s\n", "transport", "baud", "failed attempt", "attempts",
              "updates/s alone", "beside lost", "ratio", "probes", "note");
  for (const std::string& t : options.transports) {
    for (int baud : options.bauds) {
      const Result<SilentRun> measured = MeasureSilent(baud, t == "tcp", options.seconds);
      if (!measured) {
        std::printf("%-10s %8d %16s  %s\n", t.c_str(), baud, "-", measured.Error().c_str());
        all = false;
        continue;
      }
      const SilentRun& run = *measured;
      std::printf("%-10s %8d %13d ms %10d %14.1f %14.1f %7.1f%% %8llu  over %.0f s\n", t.c_str(), baud, run.attempt_ms,
                  run.attempts, run.alone, run.beside, run.beside / run.alone * 100,
                  static_cast<unsigned long long>(run.probes), options.seconds);
    }
  }
  std::printf(
      "\nan instrument answering late (slow:MS) beside 2 healthy ones, PARM3:25/26/27 checked against the simulator\n");
  std::printf("%-10s %8s %8s %9s %7s %7s %7s %9s %7s %7s  %s\n", "transport", "baud", "late ms", "samples", "wrong",
              "good", "late", "timeouts", "chksum", "healthy", "note");
  for (const std::string& t : options.transports) {
    for (int baud : options.bauds) {
      for (int late_ms : options.late_ms) {
        const Result<LateRun> measured = MeasureLate(baud, t == "tcp", late_ms, options.seconds);
        if (!measured) {
          std::printf("%-10s %8d %8d %9s  %s\n", t.c_str(), baud, late_ms, "-", measured.Error().c_str());
          all = false;
          continue;
        }
        const LateRun& run = *measured;
        // A wrong value fails the whole benchmark, though the measurement itself succeeded and its
        // row is still printed.
        if (run.wrong > 0) all = false;
        // Adding the two counts gives the requests again: 118 good and 2 failed print as 118/120.
        const std::string healthy = fmt::format("{}/{}", run.healthy_good, run.healthy_good + run.healthy_failed);
        std::printf("%-10s %8d %8d %9llu %7llu %7llu %7llu %9llu %7llu %7s  good/requests of the healthy ones\n",
                    t.c_str(), baud, late_ms, static_cast<unsigned long long>(run.samples),
                    static_cast<unsigned long long>(run.wrong), static_cast<unsigned long long>(run.late.good),
                    static_cast<unsigned long long>(run.late.late), static_cast<unsigned long long>(run.late.timeouts),
                    static_cast<unsigned long long>(run.late.checksumErrors), healthy.c_str());
      }
    }
  }
  return all;
}

}  // namespace bench
