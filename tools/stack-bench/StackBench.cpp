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
// With --scan it measures whole scans instead (ScanBench.h), and with --failure what a silent
// and a late instrument cost (FailureBench.h), both on a paced line (tools/wire) at each chosen
// baud rate.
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
#include "ExitCode.h"
#include "FailureBench.h"
#include "Frame.h"
#include "Measure.h"
#include "ModbusPeer.h"
#include "OwnSimulator.h"
#include "ScanBench.h"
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
  if (const kalvera::Result<void> opened = channel.Open(settings); !opened) {
    run.why = opened.Error();
    return run;
  }
  if (const kalvera::Result<Snapshot> scanned = channel.WaitForScans(1, channel.RoundLimitMs()); !scanned) {
    run.why = scanned.Error();
    return run;
  }
  const auto kernel_threads = NewThreads(before, ThreadCpuTimes());
  const auto cpu0 = ThreadCpuTimes();
  const auto t0 = std::chrono::steady_clock::now();
  const kalvera::Result<Snapshot> read_first = channel.Read();
  if (!read_first) {
    run.why = read_first.Error();
    return run;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const kalvera::Result<Snapshot> read_last = channel.Read();
  if (!read_last) {
    run.why = read_last.Error();
    return run;
  }
  const auto t1 = std::chrono::steady_clock::now();
  const Snapshot& first = *read_first;
  const Snapshot& last = *read_last;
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
  if (const kalvera::Result<void> started = StartOwnSimulator({{1, 1}}, tcp, &own); !started)
    return Row{name, 0, "-", started.Error()};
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
  app.add_option("--transport", transports, "pty, tcp or both (pty,tcp)")
      ->delimiter(',')
      ->check(CLI::IsMember({"pty", "tcp"}))
      ->capture_default_str();
  bool scan = false;
  bool failure = false;
  int devices = 16;
  int tags = 2;
  std::vector<int> bauds{9600, 115200};
  std::vector<int> late_ms{900};
  app.add_flag("--scan", scan, "measure whole scans of simulated instruments through a paced line instead");
  app.add_flag("--failure", failure,
               "measure what a silent and a late instrument cost on a paced line instead (--late-ms)");
  app.add_option("--devices", devices, "instruments in a scan")->check(CLI::Range(1, 255))->capture_default_str();
  app.add_option("--tags", tags, "tags per instrument in a scan: 2 (PV, PARM) or 4 (and SVR, MV)")
      ->check(CLI::IsMember({2, 4}))
      ->capture_default_str();
  app.add_option("--baud", bauds, "line speeds of the scan or the failures (9600,115200)")
      ->delimiter(',')
      ->check(CLI::Range(300, 4000000))
      ->capture_default_str();
  app.add_option("--late-ms", late_ms, "how late the late instrument answers, one run each (150,900,...)")
      ->delimiter(',')
      ->check(CLI::Range(1, 60000))
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);
  // A measurement that failed (or a late instrument's wrong value) fails the run.
  if (scan) return PrintScans(transports, bauds, devices, tags, seconds) ? exit_code::kDone : exit_code::kRunFailed;
  if (failure) return PrintFailures({transports, bauds, late_ms, seconds}) ? exit_code::kDone : exit_code::kRunFailed;
  auto wants = [&](const std::string& t) {
    return std::find(transports.begin(), transports.end(), t) != transports.end();
  };

  std::vector<Row> rows;
  bool all = true;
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
    if (r.cpu == "-") all = false;
  }
  return all ? exit_code::kDone : exit_code::kRunFailed;
}
