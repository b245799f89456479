#include "ScanBench.h"

#include <fmt/format.h>

#include <cstdio>
#include <thread>

#include "Frame.h"
#include "Measure.h"
#include "PacedLine.h"
#include "ThreadCpu.h"

namespace bench {

namespace {

// One transaction on the wire: an 8-byte request and a 10-byte reply, 10 bits per byte.
constexpr double kBitsPerTransaction = (sim::kRequestSize + sim::kReplySize) * 10.0;
// The parameter every simulated instrument has read beside its live values.
constexpr const char* kScanParameter = ":25";
// The time-outs of the bare master, in ms.
constexpr int kReplyTimeoutMs = 300;
constexpr int kByteGapMs = 20;

struct ScanRun {
  double requests_per_scan = 0;
  double scan_ms = 0;
  uint64_t scans = 0;
  double bare_ms = 0;         // the same requests by a bare master over the same line; 0: not measured
  double driver_us = 0;       // time inside the driver's callbacks per reply
  double kernel_cpu_us = -1;  // CPU of the kernel's threads per reply; -1: unknown
};

// Milliseconds per round of a bare master that reads the parameter of each of `devices`
// instruments in turn over `link_text`, writing each request and reading its reply itself; what
// the line, the relay and the simulator cost without the driver and the kernel.
double BareScanMs(const std::string& link_text, int devices, double seconds) {
  transport::Transport line;
  if (!line.Open(link_text)) return 0;
  uint8_t reply[sim::kReplySize];
  uint64_t rounds = 0;
  const auto start = SteadyClock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (SteadyClock::now() < end) {
    for (int n = 1; n <= devices; ++n) {
      const sim::RequestBytes request = sim::EncodeRequest(sim::Request{static_cast<uint8_t>(n), false, 25, 0});
      if (!line.Write(request.data(), request.size())) return 0;
      if (line.Read(reply, sizeof reply, kReplyTimeoutMs, kByteGapMs) != static_cast<long>(sizeof reply)) return 0;
    }
    ++rounds;
  }
  return rounds ? Seconds(SteadyClock::now() - start) * 1e3 / static_cast<double>(rounds) : 0;
}

// The tags of one instrument: PV and a parameter, and with four tags its SVR and MV as well,
// which ride on the same read.
std::vector<std::string> TagsOf(int n, int tags_per_device) {
  const std::string slot = std::to_string(n);
  std::vector<std::string> tags = {"PV" + slot + ":0", "PARM" + slot + kScanParameter};
  if (tags_per_device >= 4) {
    tags.push_back("SVR" + slot + ":0");
    tags.push_back("MV" + slot + ":0");
  }
  return tags;
}

// Polls `devices` simulated instruments through a line of `baud` for about `seconds`, from
// one scan boundary to another.
kalvera::Result<ScanRun> MeasureScans(int devices, int tags_per_device, int baud, bool tcp, double seconds) {
  ScanRun run;
  Settings settings;
  for (int n = 1; n <= devices; ++n) {
    settings.devices.push_back({n, n});
    for (const std::string& tag : TagsOf(n, tags_per_device)) settings.tags.push_back(tag);
  }
  PacedLine line;
  if (const kalvera::Result<void> opened = OpenPacedLine(settings.devices, baud, tcp, &line); !opened)
    return opened.Failure();
  settings.transport = line.transport;
  settings.scan_ms = 0;
  run.bare_ms = BareScanMs(settings.transport, devices, seconds / 2);
  const auto before = ThreadCpuTimes();
  ChannelSession channel;
  SteadyClock::time_point t0, t1;
  if (const kalvera::Result<void> opened = channel.Open(settings); !opened) return opened.Failure();
  // The kernel's bound for a round is known once the channel is defined.
  const int limit = channel.RoundLimitMs();
  const kalvera::Result<Snapshot> started = channel.WaitForScans(1, limit);
  if (!started) return started.Failure();
  const kalvera::Result<Snapshot> first = NextScan(channel, started->scans, &t0, limit);
  if (!first) return first.Failure();
  const auto kernel_threads = NewThreads(before, ThreadCpuTimes());
  const auto cpu0 = ThreadCpuTimes();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const kalvera::Result<Snapshot> slept = channel.Read();
  if (!slept) return slept.Failure();
  const kalvera::Result<Snapshot> last = NextScan(channel, slept->scans, &t1, limit);
  if (!last) return last.Failure();
  const auto cpu1 = ThreadCpuTimes();
  run.scans = last->scans - first->scans;
  const uint64_t requests = SumOf(*last, &DeviceState::requests) - SumOf(*first, &DeviceState::requests);
  const uint64_t good = SumOf(*last, &DeviceState::good) - SumOf(*first, &DeviceState::good);
  run.requests_per_scan = static_cast<double>(requests) / static_cast<double>(run.scans);
  run.scan_ms = Seconds(t1 - t0) * 1e3 / static_cast<double>(run.scans);
  if (good > 0) {
    run.driver_us = (last->driver_micros - first->driver_micros) / static_cast<double>(good);
    if (!kernel_threads.empty()) {
      run.kernel_cpu_us = static_cast<double>(SumOver(cpu1, kernel_threads) - SumOver(cpu0, kernel_threads)) / 1e3 /
                          static_cast<double>(good);
    }
  }
  return run;
}

}  // namespace

bool PrintScans(const std::vector<std::string>& transports, const std::vector<int>& bauds, int devices,
                int tags_per_device, double seconds) {
  std::printf("%d instruments, %d tags each (PV, PARM%s%s), one read per device and scan at best\n", devices,
              tags_per_device, kScanParameter, tags_per_device >= 4 ? ", SVR, MV" : "");
  std::printf("%-10s %8s %14s %10s %10s %8s %12s %12s  %s\n", "transport", "baud", "requests/scan", "scan ms",
              "bound ms", "over", "driver/reply", "kernel/reply", "note");
  bool all = true;
  for (const std::string& t : transports) {
    for (int baud : bauds) {
      const double bound_ms = devices * kBitsPerTransaction / baud * 1e3;
      const kalvera::Result<ScanRun> measured = MeasureScans(devices, tags_per_device, baud, t == "tcp", seconds);
      if (!measured) {
        std::printf("%-10s %8d %14s %10s %10.1f %8s %12s %12s  %s\n", t.c_str(), baud, "-", "-", bound_ms, "-", "-",
                    "-", measured.Error().c_str());
        all = false;
        continue;
      }
      const ScanRun& run = *measured;
      const std::string bare = run.bare_ms > 0 ? fmt::format("; a bare master {:.1f} ms", run.bare_ms) : "";
      const std::string kernel = run.kernel_cpu_us >= 0 ? fmt::format("{:.1f} us", run.kernel_cpu_us) : "-";
      std::printf("%-10s %8d %14.2f %10.1f %10.1f %7.1f%% %12s %12s  %llu scans%s\n", t.c_str(), baud,
                  run.requests_per_scan, run.scan_ms, bound_ms, (run.scan_ms / bound_ms - 1) * 100,
                  fmt::format("{:.2f} us", run.driver_us).c_str(), kernel.c_str(),
                  static_cast<unsigned long long>(run.scans), bare.c_str());
    }
  }
  return all;
}

}  // namespace bench
