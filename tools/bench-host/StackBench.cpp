// kalvera-stack-bench: transactions per second of the whole stack (the driver, loaded by name,
// polled by the reference kernel against the in-process simulator) over a pseudo-terminal and
// loopback TCP, beside the wire limit of the instrument bus and beside libmodbus reading single
// registers from its own server over the same transports, in the same run.
//
// The driver's CPU time per transaction: the time the kernel spends inside the driver's
// callbacks (BuildRequest, CheckResponse, DecodeResponse), which it counts itself; the
// callbacks never block, so their time is CPU time. Beside it, as an upper bound: the CPU time
// of the threads that the kernel started for the channel, less the CPU time that the same
// transport calls cost a bare master (write one request, read one reply, on the calling
// thread) against the same simulator; what remains there is the driver and the kernel's own
// bookkeeping.
//
// With --scan it measures whole scans instead: simulated instruments, each with a PV and a
// parameter tag, polled through a paced line (tools/wire) at each chosen baud rate; the
// requests per scan and the scan time beside the wire-time bound, one 18-byte transaction per
// device at 10 bits per byte.
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ChannelSession.h"
#include "Frame.h"
#include "ModbusPeer.h"
#include "OwnSimulator.h"
#include "Relay.h"
#include "ThreadCpu.h"
#include "Transport.h"

namespace {

using namespace bench;

// One transaction on the wire: an 8-byte request and a 10-byte reply, 10 bits per byte
// (start, 8 data, stop).
constexpr double kBitsPerTransaction = (sim::kRequestSize + sim::kReplySize) * 10.0;
// The driver's CPU budget per transaction: 1 % of the wire time at 115200 baud, in µs.
constexpr double kCpuBudgetUs = kBitsPerTransaction / 115200.0 * 1e6 / 100.0;
// Time-outs of the bare master, in ms.
constexpr int kReplyTimeoutMs = 300;
constexpr int kByteGapMs = 20;

struct Row {
  std::string name;
  double per_second = 0;  // 0: not measured
  std::string cpu;        // CPU per transaction, or why there is no figure
  std::string note;
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

uint64_t SumOver(const std::map<uint64_t, uint64_t>& times, const std::map<uint64_t, uint64_t>& only) {
  uint64_t sum = 0;
  for (const auto& [tid, ns] : times) {
    if (only.count(tid)) sum += ns;
  }
  return sum;
}

// The threads of `after` that `before` did not have, with their CPU time then.
std::map<uint64_t, uint64_t> NewThreads(const std::map<uint64_t, uint64_t>& before,
                                        const std::map<uint64_t, uint64_t>& after) {
  std::map<uint64_t, uint64_t> fresh;
  for (const auto& entry : after) {
    if (!before.count(entry.first)) fresh.insert(entry);
  }
  return fresh;
}

struct StackRun {
  bool measured = false;
  std::string why;
  double per_second = 0;
  double kernel_cpu_us = -1;  // CPU of the kernel's threads per transaction; -1: unknown
  double driver_us = 0;       // time inside the driver's callbacks per transaction
};

// Polls one PV tag of one simulated controller for `seconds` through driver and kernel.
StackRun MeasureStack(const std::string& link_text, double seconds) {
  StackRun run;
  Settings settings;
  settings.transport = link_text;
  settings.devices = {{1, 1}};
  // Both live values ride on one read frame: one transaction per round, rounds back to back.
  settings.tags = {"PV1:0", "SVR1:0"};
  settings.scan_ms = 0;
  const auto before = ThreadCpuTimes();
  ChannelSession channel;
  Snapshot first, last;
  if (!channel.Open(settings, &run.why) || !channel.WaitForScans(1, channel.RoundLimitMs(), &first, &run.why))
    return run;
  const auto kernel_threads = NewThreads(before, ThreadCpuTimes());
  const auto cpu0 = ThreadCpuTimes();
  const auto t0 = std::chrono::steady_clock::now();
  if (!channel.Read(&first, &run.why)) return run;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  if (!channel.Read(&last, &run.why)) return run;
  const auto t1 = std::chrono::steady_clock::now();
  const auto cpu1 = ThreadCpuTimes();
  const uint64_t good = last.devices.at(0).good - first.devices.at(0).good;
  if (good == 0) {
    run.why = "no good transaction";
    return run;
  }
  run.per_second = static_cast<double>(good) / Seconds(t1 - t0);
  run.driver_us = (last.driver_micros - first.driver_micros) / static_cast<double>(good);
  if (!kernel_threads.empty()) {
    run.kernel_cpu_us = static_cast<double>(SumOver(cpu1, kernel_threads) - SumOver(cpu0, kernel_threads)) / 1e3 /
                        static_cast<double>(good);
  }
  run.measured = true;
  return run;
}

// CPU time of the calling thread per transaction when it writes a read request and reads the
// reply itself over `link_text`, in µs; -1 when the link fails.
double BareMasterCpuUs(const std::string& link_text, double seconds) {
  transport::Transport line;
  if (!line.Open(link_text)) return -1;
  const sim::RequestBytes request = sim::EncodeRequest(sim::Request{1, false, 0, 0});
  uint8_t reply[sim::kReplySize];
  uint64_t count = 0;
  const uint64_t cpu0 = CallingThreadCpuNs();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (!line.Write(request.data(), request.size())) return -1;
    if (line.Read(reply, sizeof reply, kReplyTimeoutMs, kByteGapMs) != static_cast<long>(sizeof reply)) return -1;
    ++count;
  }
  return count ? static_cast<double>(CallingThreadCpuNs() - cpu0) / 1e3 / static_cast<double>(count) : -1;
}

std::string Us(double us) { return fmt::format("{:.2f} us", us); }

Row StackRow(const std::string& name, bool tcp, double seconds) {
  Row row{name, 0, "", ""};
  OwnSimulator own;
  std::string error;
  if (!StartOwnSimulator({{1, 1}}, tcp, &own, &error)) return Row{name, 0, "-", error};
  if (!tcp && own.transport.rfind("tcp:", 0) == 0) return Row{name, 0, "-", "no pseudo-terminals on this platform"};
  const StackRun run = MeasureStack(own.transport, seconds);
  if (!run.measured) return Row{name, 0, "-", run.why};
  row.per_second = run.per_second;
  row.cpu = Us(run.driver_us);
  row.note = std::string(run.driver_us < kCpuBudgetUs ? "within" : "OVER") + " the " + Us(kCpuBudgetUs) + " budget";
  const double bare = BareMasterCpuUs(own.transport, seconds / 2);
  if (run.kernel_cpu_us >= 0 && bare >= 0) {
    row.note += "; upper bound: kernel threads " + Us(run.kernel_cpu_us) + " - bare transport " + Us(bare) + " = " +
                Us(run.kernel_cpu_us - bare);
  }
  return row;
}

// How often a scan boundary is looked for, in µs: the scan counter is read this often while
// one is awaited, so a measured span is this much off at most at either end.
constexpr int kBoundaryPollUs = 2000;
// The parameter every simulated instrument has read beside its live values.
constexpr const char* kScanParameter = ":25";

struct ScanRun {
  std::string why;  // empty when measured
  double requests_per_scan = 0;
  double scan_ms = 0;
  uint64_t scans = 0;
  double bare_ms = 0;  // the same requests by a bare master over the same line; 0: not measured
};

// Milliseconds per round of a bare master that reads the parameter of each of `devices`
// instruments in turn over `link_text`, writing each request and reading its reply itself; what
// the line, the relay and the simulator cost without the driver and the kernel.
double BareScanMs(const std::string& link_text, int devices, double seconds) {
  transport::Transport line;
  if (!line.Open(link_text)) return 0;
  uint8_t reply[sim::kReplySize];
  uint64_t rounds = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    for (int n = 1; n <= devices; ++n) {
      const sim::RequestBytes request = sim::EncodeRequest(sim::Request{static_cast<uint8_t>(n), false, 25, 0});
      if (!line.Write(request.data(), request.size())) return 0;
      if (line.Read(reply, sizeof reply, kReplyTimeoutMs, kByteGapMs) != static_cast<long>(sizeof reply)) return 0;
    }
    ++rounds;
  }
  return rounds ? Seconds(std::chrono::steady_clock::now() - start) * 1e3 / static_cast<double>(rounds) : 0;
}

// Reads snapshots until the scan count moves past `after`; the snapshot and the time it was
// seen.
bool NextScan(const ChannelSession& channel, uint64_t after, Snapshot* snapshot,
              std::chrono::steady_clock::time_point* seen, int limit_ms, std::string* error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    if (!channel.Read(snapshot, error)) return false;
    *seen = std::chrono::steady_clock::now();
    if (snapshot->scans > after) return true;
    if (*seen >= deadline) {
      *error = "no scan within " + std::to_string(limit_ms) + " ms";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(kBoundaryPollUs));
  }
}

uint64_t Requests(const Snapshot& snapshot) {
  uint64_t sum = 0;
  for (const DeviceState& device : snapshot.devices) sum += device.requests;
  return sum;
}

// Polls PV and a parameter of `devices` simulated instruments through a line of `baud` for
// about `seconds`, from one scan boundary to another.
ScanRun MeasureScans(int devices, int baud, bool tcp, double seconds) {
  ScanRun run;
  std::vector<DeviceSetting> slots;
  Settings settings;
  for (int n = 1; n <= devices; ++n) {
    slots.push_back({n, n});
    settings.tags.push_back("PV" + std::to_string(n) + ":0");
    settings.tags.push_back("PARM" + std::to_string(n) + kScanParameter);
  }
  OwnSimulator own;
  if (!StartOwnSimulator(slots, tcp, &own, &run.why)) return run;
  if (!tcp && own.transport.rfind("tcp:", 0) == 0) {
    run.why = "no pseudo-terminals on this platform";
    return run;
  }
  wire::Relay relay(wire::LineSpeed{baud, 10});
  if (tcp) {
    if (!relay.StartTcp(0, own.transport, &run.why)) return run;
    settings.transport = "tcp:127.0.0.1:" + std::to_string(relay.TcpPort());
  } else {
    transport::Transport far;
    std::string slave;
    if (!far.Open(own.transport)) {
      run.why = far.Error();
      return run;
    }
    if (!relay.StartPty(&slave, std::move(far), &run.why)) return run;
    settings.transport = "serial:" + slave + ":" + std::to_string(baud) + ":8N1";
  }
  settings.devices = slots;
  settings.scan_ms = 0;
  run.bare_ms = BareScanMs(settings.transport, devices, seconds / 2);
  ChannelSession channel;
  Snapshot first, last;
  std::chrono::steady_clock::time_point t0, t1;
  const int limit = channel.RoundLimitMs();
  if (!channel.Open(settings, &run.why) || !channel.WaitForScans(1, limit, &first, &run.why) ||
      !NextScan(channel, first.scans, &first, &t0, limit, &run.why)) {
    return run;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  if (!channel.Read(&last, &run.why) || !NextScan(channel, last.scans, &last, &t1, limit, &run.why)) return run;
  run.scans = last.scans - first.scans;
  run.requests_per_scan = static_cast<double>(Requests(last) - Requests(first)) / static_cast<double>(run.scans);
  run.scan_ms = Seconds(t1 - t0) * 1e3 / static_cast<double>(run.scans);
  return run;
}

void PrintScans(const std::vector<std::string>& transports, const std::vector<int>& bauds, int devices,
                double seconds) {
  std::printf("%d instruments, PV and PARM%s each, one read per device and scan at best\n", devices, kScanParameter);
  std::printf("%-10s %8s %14s %10s %10s %8s  %s\n", "transport", "baud", "requests/scan", "scan ms", "bound ms", "over",
              "note");
  for (const std::string& t : transports) {
    for (int baud : bauds) {
      const double bound_ms = devices * kBitsPerTransaction / baud * 1e3;
      const ScanRun run = MeasureScans(devices, baud, t == "tcp", seconds);
      if (!run.why.empty()) {
        std::printf("%-10s %8d %14s %10s %10.1f %8s  %s\n", t.c_str(), baud, "-", "-", bound_ms, "-", run.why.c_str());
        continue;
      }
      const std::string bare = run.bare_ms > 0 ? fmt::format("; a bare master {:.1f} ms", run.bare_ms) : "";
      std::printf("%-10s %8d %14.2f %10.1f %10.1f %7.1f%%  %llu scans%s\n", t.c_str(), baud, run.requests_per_scan,
                  run.scan_ms, bound_ms, (run.scan_ms / bound_ms - 1) * 100, static_cast<unsigned long long>(run.scans),
                  bare.c_str());
    }
  }
}

Row PeerRow(const std::string& name, const PeerRate& rate) {
  if (!rate.measured) return Row{name, 0, "", rate.why};
  return Row{name, static_cast<double>(rate.transactions) / rate.seconds, "", "one holding register per read"};
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Whole-stack transactions per second: driver + reference kernel + simulator, beside the wire limit "
      "and libmodbus over the same transports."};
  double seconds = 3;
  std::vector<std::string> transports{"pty", "tcp"};
  app.add_option("--seconds", seconds, "length of each measurement")
      ->check(CLI::Range(0.2, 600.0))
      ->capture_default_str();
  app.add_option("--transport", transports, "pty, tcp or both")
      ->check(CLI::IsMember({"pty", "tcp"}))
      ->capture_default_str();
  bool scan = false;
  int devices = 16;
  std::vector<int> bauds{9600, 115200};
  app.add_flag("--scan", scan, "measure whole scans of simulated instruments through a paced line instead");
  app.add_option("--devices", devices, "instruments in a scan")->check(CLI::Range(1, 255))->capture_default_str();
  app.add_option("--baud", bauds, "line speeds of the scan")->check(CLI::Range(300, 10000000))->capture_default_str();
  CLI11_PARSE(app, argc, argv);
  if (scan) {
    PrintScans(transports, bauds, devices, seconds);
    return 0;
  }
  auto wants = [&](const std::string& t) {
    return std::find(transports.begin(), transports.end(), t) != transports.end();
  };

  std::vector<Row> rows;
  rows.push_back({"wire limit 9600 baud", 9600 / kBitsPerTransaction, "", "18 bytes of 10 bits per transaction"});
  rows.push_back({"wire limit 115200 baud", 115200 / kBitsPerTransaction, "", "18 bytes of 10 bits per transaction"});
  if (wants("pty")) {
    rows.push_back(StackRow("KALVERA stack, pty", false, seconds));
    rows.push_back(PeerRow("libmodbus RTU, pty", ModbusRtuPtyRate(seconds)));
  }
  if (wants("tcp")) {
    rows.push_back(StackRow("KALVERA stack, TCP", true, seconds));
    rows.push_back(PeerRow("libmodbus TCP", ModbusTcpRate(seconds)));
  }

  std::printf("%-24s %14s %14s  %s\n", "transport", "transactions/s", "driver CPU/tx", "note");
  for (const Row& r : rows) {
    const std::string rate = r.per_second > 0 ? fmt::format("{:.1f}", r.per_second) : "-";
    std::printf("%-24s %14s %14s  %s\n", r.name.c_str(), rate.c_str(), r.cpu.c_str(), r.note.c_str());
  }
  return 0;
}
