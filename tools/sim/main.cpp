// kalvera-sim: panel controllers on a pseudo-terminal or a loopback TCP port, for trying a
// master (the driver's kernel, a terminal program) without instruments.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "Options.h"
#include "Simulator.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// How often the main thread looks for Ctrl-C, in milliseconds.
constexpr int kSignalPollMs = 100;

std::string Footer() {
  return "\nFaults (--fault ADDRESS=KIND, repeatable):\n"
         "  silent       never answers (a write is not taken in)\n"
         "  badsum       answers with the checksum off by one\n"
         "  truncate     sends only the first " + std::to_string(sim::kTruncatedReplySize) + " bytes of its reply\n"
         "  slow:MS      answers after MS milliseconds\n"
         "  late:MS      answers " + std::to_string(sim::kLateMarginMs) +
         " ms after a master's time-out of MS milliseconds\n"
         "\nParameters:\n" + sim::DescribeParameterMap() +
         "\nExamples:\n"
         "  kalvera-sim --pty --devices 1,2,3\n"
         "  kalvera-sim --tcp 4001 --devices 1-4 --fault 2=silent --fault 3=slow:200 --seed 7\n";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Simulated panel process controllers on one serial line (8-byte requests, 10-byte replies)."};
  app.footer(Footer());
  bool pty = false;
  int tcp_port = -1;
  std::string devices = "1";
  std::vector<std::string> faults;
  uint32_t seed = 1;
  int gap_ms = 20;
  bool trace = false;
  auto* pty_opt = app.add_flag("--pty", pty, "serve on a new pseudo-terminal and print its device path");
  auto* tcp_opt = app.add_option("--tcp", tcp_port, "serve on 127.0.0.1:PORT, one client at a time")
                      ->check(CLI::Range(1, 65535));
  pty_opt->excludes(tcp_opt);
  app.add_option("--devices", devices, "instrument addresses 0..255, e.g. 1,2,3 or 1-4")->capture_default_str();
  app.add_option("--fault", faults, "a fault for one address: A=silent|badsum|truncate|slow:MS|late:MS");
  app.add_option("--seed", seed, "seed of the process noise; the same seed repeats a run")->capture_default_str();
  app.add_option("--gap", gap_ms, "silence in ms that ends a frame")->check(CLI::Range(1, 10000))->capture_default_str();
  app.add_flag("--trace", trace, "print every frame (<< received, >> sent)");
  CLI11_PARSE(app, argc, argv);

  if (!pty && tcp_port < 0) {
    std::cerr << "kalvera-sim: choose an endpoint: --pty or --tcp PORT (see --help)\n";
    return 2;
  }
  sim::SimConfig config;
  std::string error;
  if (!sim::ParseAddressList(devices, &config.addresses, &error)) {
    std::cerr << "kalvera-sim: --devices: " << error << "\n";
    return 2;
  }
  for (const std::string& text : faults) {
    uint8_t address;
    sim::Fault fault;
    if (!sim::ParseFault(text, &address, &fault, &error)) {
      std::cerr << "kalvera-sim: --fault: " << error << "\n";
      return 2;
    }
    config.faults[address] = fault;
  }
  config.seed = seed;
  config.frame_gap_ms = gap_ms;
  if (trace) config.trace = [](const std::string& line) { std::printf("%s\n", line.c_str()), std::fflush(stdout); };

  sim::Simulator simulator(config);
  std::string where;
  bool started = pty ? simulator.StartPty(&where, &error)
                     : simulator.StartTcp(static_cast<uint16_t>(tcp_port), &error);
  if (!started) {
    std::cerr << "kalvera-sim: " << error << "\n";
    return 1;
  }
  if (!pty) where = "127.0.0.1:" + std::to_string(simulator.TcpPort());
  std::printf("%s\n", where.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "kalvera-sim: %zu instrument(s) on %s; Ctrl-C stops\n", config.addresses.size(), where.c_str());

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  while (!g_interrupted) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSignalPollMs));
  }
  simulator.Stop();
  std::fprintf(stderr, "kalvera-sim: stopped after %llu replies\n", static_cast<unsigned long long>(simulator.Answered()));
  return 0;
}
