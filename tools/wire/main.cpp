// kalvera-wire: a serial line of a chosen baud rate between a master and the instruments (or
// the simulator), for seeing how the stack fares on a real line's timing: every byte takes its
// bit times, both ways.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "BashCompletion.h"
#include "ExitCode.h"
#include "Relay.h"

namespace {

// Written by the signal handler and polled by main; a volatile sig_atomic_t is what a handler may
// portably write.
volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// How often the main thread looks for Ctrl-C, in milliseconds.
constexpr int kSignalPollMs = 100;

int Fail(int code, const std::string& what) { return exit_code::Fail("kalvera-wire", code, what); }

}  // namespace

// Starts the relay, whose worker thread does the relaying, prints the endpoint to connect to, then
// waits for a signal. With --pty the far side is opened here, so a bad address ends the program at
// once; with --tcp the relay opens it anew for each client, so it may come up later.
int main(int argc, char** argv) {
  CLI::App app{"A paced serial line: relays bytes both ways no faster than BAUD carries them."};
  app.footer(
      "\nExamples:\n"
      "  kalvera-sim --pty --devices 1-16          # prints /dev/pts/7\n"
      "  kalvera-wire --baud 9600 --pty --to serial:/dev/pts/7:9600:8N1\n"
      "  kalvera-wire --baud 115200 --tcp 4002 --to tcp:127.0.0.1:4001\n");
  wire::LineSpeed speed;
  bool pty = false;
  // -1 marks --tcp as not given; the range check keeps a given port from matching it.
  int tcp_port = -1;
  std::string far;
  app.add_option("--baud", speed.baud, "line speed in bits per second")
      ->check(CLI::Range(50, 10000000))
      ->capture_default_str();
  // The least is start, 5 data and stop (7); the most is start, 8 data, parity and 2 stop (12).
  app.add_option("--bits", speed.bits_per_byte, "bits per byte on the line (start, data, parity, stop)")
      ->check(CLI::Range(7, 12))
      ->capture_default_str();
  auto* pty_opt = app.add_flag("--pty", pty, "offer the line on a new pseudo-terminal and print its device path");
  auto* tcp_opt = app.add_option("--tcp", tcp_port, "offer the line on 127.0.0.1:PORT, one client at a time")
                      ->check(CLI::Range(1, 65535));
  // This bars giving both endpoints; giving neither passes the parser and is caught after it.
  pty_opt->excludes(tcp_opt);
  app.add_option("--to", far, "the far side: a transport text (serial:DEVICE:BAUD:FRAMING, tcp:HOST:PORT)")->required();
  // Comes before parsing, which would reject a command line that lacks --to.
  if (const std::optional<int> code = completion::PrintIfAsked(app, "kalvera-wire", argc, argv)) return *code;
  CLI11_PARSE(app, argc, argv);
  if (!pty && tcp_port < 0) {
    return Fail(exit_code::kBadInput, "choose an endpoint: --pty or --tcp PORT (see --help)");
  }

  wire::Relay relay(speed);
  std::string error;
  if (pty) {
    transport::Transport line;
    if (!line.Open(far)) return Fail(exit_code::kRunFailed, line.Error());
    const wire::Result<std::string> slave = relay.StartPty(std::move(line));
    if (!slave) return Fail(exit_code::kRunFailed, slave.Error());
    std::printf("%s\n", slave->c_str());
  } else {
    if (const wire::Result<void> started = relay.StartTcp(static_cast<uint16_t>(tcp_port), far); !started)
      return Fail(exit_code::kRunFailed, started.Error());
    std::printf("127.0.0.1:%u\n", relay.TcpPort());
  }
  // Stdout is buffered when piped, so without the flush a script waiting for the endpoint would
  // not see it while the relay runs.
  std::fflush(stdout);
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  while (!g_interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(kSignalPollMs));
  // Stop joins the worker, so the counts printed next are final; bytes still under way are dropped
  // and not counted.
  relay.Stop();
  std::fprintf(stderr, "kalvera-wire: %llu bytes out, %llu back\n", static_cast<unsigned long long>(relay.BytesOut()),
               static_cast<unsigned long long>(relay.BytesBack()));
  return exit_code::kDone;
}
