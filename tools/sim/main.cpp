// kalvera-sim: panel controllers on a pseudo-terminal or a loopback TCP port, for trying a
// master (the driver's kernel, a terminal program) without instruments.
#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>

#include "BashCompletion.h"
#include "Control.h"
#include "ExitCode.h"
#include "Options.h"
#include "Replay.h"
#include "Simulator.h"
#include "platform/isotime.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
volatile std::sig_atomic_t g_toggle_faults = 0;

void OnInterrupt(int) { g_interrupted = 1; }
#ifdef SIGUSR1
void OnToggle(int) { g_toggle_faults = 1; }
#endif

// A trace line `at` a time: the milliseconds since the simulator started, as the kernel's frame
// trace counts them, then the line.
void PrintTrace(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point at,
                const std::string& line) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count();
  std::printf("%10lld %s\n", static_cast<long long>(ms), line.c_str());
  std::fflush(stdout);
}

// The first trace line: the wall-clock time (UTC) at which the milliseconds start.
std::string StartLine(std::chrono::system_clock::time_point started) {
  return "-- trace starts " + plat::IsoTime(started);
}

int Fail(int code, const std::string& what) { return exit_code::Fail("kalvera-sim", code, what); }

// How often the main thread looks for Ctrl-C, in milliseconds.
constexpr int kSignalPollMs = 100;

std::string Footer() {
  return "\nFaults (--fault ADDRESS=KIND, repeatable):\n"
         "  silent        never answers (a write is not taken in)\n"
         "  badsum        answers with the checksum off by one\n"
         "  truncate      sends only the first " +
         std::to_string(sim::kTruncatedReplySize) +
         " bytes of its reply\n"
         "  slow:MS       answers after MS milliseconds\n"
         "  late:MS       answers " +
         std::to_string(sim::kLateMarginMs) +
         " ms after a master's time-out of MS milliseconds\n"
         "  flap:UP:DOWN  answers for UP ms, then is silent for DOWN ms, over and over\n"
         "  noise:RATE    a stray byte before, inside or after a share RATE (0..1) of its replies\n"
         "  none          no fault\n"
         "\nWhile it runs, a line on standard input changes the faults: ADDRESS=KIND as above (2=none\n"
         "clears one), off (every fault held back), on (in force again), status (each address's fault).\n"
         "On posix SIGUSR1 switches between off and on as well.\n"
         "\nOver TCP up to " +
         std::to_string(sim::kMaxTcpClients) +
         " clients share the bus, as through a multi-host serial converter: one request-reply\n"
         "exchange at a time, each reply to the client that asked; one more client is let go at once.\n"
         "\nReplay (--replay TRACE...): plays the instruments of a bench host's frame trace (--trace-dir\n"
         "files; several files, or a directory, for a rotated trace: X.3 X.2 X.1 X are put in time order).\n"
         "Each request is answered as the same request (same address, command, parameter and value) was\n"
         "answered next in the recording, with the recorded pieces at their recorded times after it:\n"
         "replies, late, short and garbled ones, noise between frames, silence. Once a request's recorded\n"
         "answers are all played, or for a request never recorded, the line stays silent for it (said once\n"
         "on standard error). A trace that is cut, edited or of another format is refused with its file\n"
         "and line.\n"
         "\nExit codes: 0 stopped by Ctrl-C, 1 the endpoint cannot be set up, 2 bad command line or trace.\n"
         "\nParameters:\n" +
         sim::DescribeParameterMap() +
         "\nExamples:\n"
         "  kalvera-sim --pty --devices 1,2,3\n"
         "  kalvera-sim --tcp 4001 --devices 1-4 --fault 2=silent --fault 3=slow:200 --seed 7\n"
         "  kalvera-sim --tcp 4001 --replay logs/\n";
}

// Runs `poll` every kSignalPollMs until Ctrl-C (or SIGTERM).
void WaitForInterrupt(const std::function<void()>& poll) {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  while (!g_interrupted) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSignalPollMs));
    poll();
  }
}

// Plays the instruments of a recorded trace until Ctrl-C; a trace refused ends with its file,
// line and reason.
int PlayTrace(const std::vector<std::string>& paths, bool pty, int tcp_port, int gap_ms, bool trace,
              std::chrono::steady_clock::time_point start, std::chrono::system_clock::time_point wall_start) {
  sim::Recording recording;
  sim::TraceError bad;
  if (!sim::ReadTrace(paths, &recording, &bad)) return Fail(exit_code::kBadInput, bad.Text());
  const size_t files = recording.files.size();
  const size_t exchanges = recording.exchanges.size();
  sim::ReplayConfig config;
  config.frame_gap_ms = gap_ms;
  if (trace)
    config.trace = [start](const std::string& line) { PrintTrace(start, std::chrono::steady_clock::now(), line); };
  config.notice = [start, trace](const std::string& line) {
    std::fprintf(stderr, "kalvera-sim: %s\n", line.c_str());
    if (trace) PrintTrace(start, std::chrono::steady_clock::now(), "-- " + line);
  };
  sim::Replay replay(std::move(recording), config);
  std::string where;
  if (pty) {
    const kalvera::Result<std::string> slave = replay.StartPty();
    if (!slave) return Fail(exit_code::kRunFailed, slave.Error());
    where = *slave;
  } else {
    const kalvera::Result<void> listening = replay.StartTcp(static_cast<uint16_t>(tcp_port));
    if (!listening) return Fail(exit_code::kRunFailed, listening.Error());
    where = "127.0.0.1:" + std::to_string(replay.TcpPort());
  }
  std::printf("%s\n", where.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "kalvera-sim: replaying %zu recorded exchanges of %zu file(s) on %s; Ctrl-C stops\n", exchanges,
               files, where.c_str());
  if (trace) PrintTrace(start, start, StartLine(wall_start));
  WaitForInterrupt([] {});
  replay.Stop();
  std::fprintf(stderr, "kalvera-sim: stopped after playing %zu of %zu recorded exchanges (%llu requests unanswered)\n",
               replay.Played(), replay.Recorded(), static_cast<unsigned long long>(replay.Unanswered()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Simulated panel process controllers on one serial line (8-byte requests, 10-byte replies)."};
  app.footer(Footer());
  app.set_version_flag("--version", std::string("kalvera-sim ") + KALVERA_BUILD_VERSION);
  bool pty = false;
  int tcp_port = -1;
  std::string devices = "1";
  std::vector<std::string> faults;
  uint32_t seed = 1;
  int gap_ms = 20;
  bool trace = false;
  auto* pty_opt = app.add_flag("--pty", pty, "serve on a new pseudo-terminal and print its device path");
  auto* tcp_opt =
      app.add_option("--tcp", tcp_port, "serve on 127.0.0.1:PORT to clients sharing the bus (0: a free port)")
          ->check(CLI::Range(0, 65535));
  pty_opt->excludes(tcp_opt);
  auto* devices_opt =
      app.add_option("--devices", devices, "instrument addresses 0..255, e.g. 1,2,3 or 1-4")->capture_default_str();
  auto* fault_opt = app.add_option(
      "--fault", faults, "a fault for one address: A=silent|badsum|truncate|slow:MS|late:MS|flap:UP:DOWN|noise:RATE");
  auto* seed_opt =
      app.add_option("--seed", seed, "seed of the process noise; the same seed repeats a run")->capture_default_str();
  std::vector<std::string> replay;
  app.add_option("--replay", replay, "play the instruments of a recorded frame trace: its files or its directory")
      ->excludes(devices_opt, fault_opt, seed_opt);
  app.add_option("--gap", gap_ms, "silence in ms that ends a frame")
      ->check(CLI::Range(1, 10000))
      ->capture_default_str();
  app.add_flag("--trace", trace, "print every frame (<< received, >> sent), after the milliseconds since the start");
  if (const std::optional<int> code = completion::PrintIfAsked(app, "kalvera-sim", argc, argv)) return *code;
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    for (char& c : what) c = c == '\n' ? ' ' : c;
    return Fail(exit_code::kBadInput, what + " (--help lists the options)");
  }

  if (!pty && tcp_port < 0) return Fail(exit_code::kBadInput, "choose an endpoint: --pty or --tcp PORT (see --help)");
  const auto start = std::chrono::steady_clock::now();
  const std::chrono::system_clock::time_point wall_start = std::chrono::system_clock::now();
  if (!replay.empty()) return PlayTrace(replay, pty, tcp_port, gap_ms, trace, start, wall_start);
  sim::SimConfig config;
  kalvera::Result<std::vector<uint8_t>> addresses = sim::ParseAddressList(devices);
  if (!addresses) return Fail(exit_code::kBadInput, "--devices: " + addresses.Error());
  config.addresses = std::move(*addresses);
  for (const std::string& text : faults) {
    const kalvera::Result<sim::AddressedFault> parsed = sim::ParseFault(text);
    if (!parsed) return Fail(exit_code::kBadInput, "--fault: " + parsed.Error());
    config.faults[parsed->address] = parsed->fault;
  }
  config.seed = seed;
  config.frame_gap_ms = gap_ms;
  if (trace)
    config.trace = [start](const std::string& line) { PrintTrace(start, std::chrono::steady_clock::now(), line); };

  sim::Simulator simulator(config);
  std::string where;
  if (pty) {
    const kalvera::Result<std::string> slave = simulator.StartPty();
    if (!slave) return Fail(exit_code::kRunFailed, slave.Error());
    where = *slave;
  } else {
    const kalvera::Result<void> listening = simulator.StartTcp(static_cast<uint16_t>(tcp_port));
    if (!listening) return Fail(exit_code::kRunFailed, listening.Error());
    where = "127.0.0.1:" + std::to_string(simulator.TcpPort());
  }
  std::printf("%s\n", where.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "kalvera-sim: %zu instrument(s) on %s; Ctrl-C stops\n", config.addresses.size(), where.c_str());

  if (trace) PrintTrace(start, start, StartLine(wall_start));
  // Each change is told on standard error (and in the trace), a bad line too; it never stops the run.
  const auto control_line = [&](const std::string& line) {
    const kalvera::Result<std::string> applied = sim::ApplyControl(line, simulator.Instruments());
    const std::string& answer = applied ? *applied : applied.Error();
    if (answer.empty()) return;
    std::fprintf(stderr, "kalvera-sim: %s\n", answer.c_str());
    if (trace && applied) PrintTrace(start, std::chrono::steady_clock::now(), "-- " + answer);
  };

#ifdef SIGUSR1
  std::signal(SIGUSR1, OnToggle);
#endif
  const std::shared_ptr<sim::ControlInbox> control = sim::ControlInbox::ReadStandardInput();
  WaitForInterrupt([&] {
    if (g_toggle_faults) {
      g_toggle_faults = 0;
      control_line(simulator.Instruments().FaultsActive() ? "off" : "on");
    }
    for (const std::string& line : control->Take()) control_line(line);
  });
  simulator.Stop();
  std::fprintf(stderr, "kalvera-sim: stopped after %llu replies\n",
               static_cast<unsigned long long>(simulator.Answered()));
  return 0;
}
