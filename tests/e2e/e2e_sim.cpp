// kalvera-e2e-sim: the instrument simulator on a pseudo-terminal for a test program that runs
// under Wine, with orders over loopback TCP so that the program can change faults while it
// polls, and the same instruments behind a loopback TCP port of their own. Prints
// "<pty path> <control port> <instruments' TCP port>" on its first line. Orders, one per line:
//   fault ADDRESS KIND   a fault as kalvera-sim takes it (silent, badsum, late:MS, ...), or none
//   param ADDRESS CODE   the parameter's current value
//   reset ADDRESS        the instrument as it started (parameters, process value, noise)
//   tcp down | tcp up    closes the instruments' TCP link and refuses new ones / listens again
//   tcp fault A KIND     a fault of the TCP line (NoisyLine.h: noise-after, stale-write, ...)
//   tcp param A CODE     a parameter's current value behind the TCP port
//   tcp set A CODE VALUE sets it
// Each is answered "ok [value]" or "error <reason>". Stops on SIGTERM or after --lifetime.
#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>

#include "NoisyLine.h"
#include "Options.h"
#include "Simulator.h"
#include "TcpListener.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// How often the loops look for a stop, in milliseconds.
constexpr int kPollMs = 100;

// An order for the instruments behind the TCP port, its verb read already.
std::string TcpOrder(NoisyLine& tcp, std::istringstream& in) {
  std::string what;
  int address = -1;
  in >> what;
  std::string error;
  if (what == "down") {
    tcp.Down();
    return "ok";
  }
  if (what == "up") return tcp.Up(&error) ? "ok" : "error " + error;
  in >> address;
  if (address < 0 || address > 255) return "error expected: tcp down | up | fault A KIND | param A CODE | set A CODE V";
  const auto a = static_cast<uint8_t>(address);
  if (what == "fault") {
    std::string kind;
    in >> kind;
    return tcp.SetFault(a, kind, &error) ? "ok" : "error " + error;
  }
  int code = -1;
  in >> code;
  if (what == "param") {
    auto value = tcp.Parameter(a, code);
    return value ? "ok " + std::to_string(*value) : "error no such parameter";
  }
  int value = 0;
  if (what == "set" && code >= 0 && code < 200 && in >> value) {
    tcp.SetParameter(a, static_cast<uint8_t>(code), static_cast<uint16_t>(value));
    return "ok";
  }
  return "error unknown order tcp " + what;
}

std::string Order(sim::Simulator& simulator, NoisyLine& tcp, const std::string& line) {
  std::istringstream in(line);
  std::string verb, what;
  in >> verb;
  if (verb == "tcp") return TcpOrder(tcp, in);
  int address = -1;
  in >> address >> what;
  if (verb == "reset" && address >= 0 && address <= 255) {
    return simulator.Instruments().Reset(static_cast<uint8_t>(address))
               ? "ok"
               : "error no instrument at " + std::to_string(address);
  }
  if (address < 0 || address > 255 || what.empty()) return "error expected: fault A KIND | param A CODE | reset A";
  const auto a = static_cast<uint8_t>(address);
  if (verb == "fault") {
    sim::Fault fault;
    if (what != "none") {
      const kalvera::Result<sim::AddressedFault> parsed = sim::ParseFault(std::to_string(address) + "=" + what);
      if (!parsed) return "error " + parsed.Error();
      fault = parsed->fault;
    }
    return simulator.Instruments().SetFault(a, fault) ? "ok" : "error no instrument at " + std::to_string(address);
  }
  if (verb == "param") {
    auto value = simulator.Instruments().Parameter(a, std::atoi(what.c_str()));
    return value ? "ok " + std::to_string(*value) : "error no such parameter";
  }
  return "error unknown order " + verb;
}

// Serves one client until it leaves or a stop is due.
void Serve(sim::Simulator& simulator, NoisyLine& tcp, transport::Transport& client,
           std::chrono::steady_clock::time_point end) {
  std::string line;
  uint8_t byte = 0;
  while (!g_stop && std::chrono::steady_clock::now() < end) {
    const long n = client.Read(&byte, 1, kPollMs, kPollMs);
    if (n < 0) return;
    if (n == 0) continue;
    if (byte != '\n') {
      if (line.size() < 256) line += static_cast<char>(byte);
      continue;
    }
    const std::string answer = Order(simulator, tcp, line) + "\n";
    line.clear();
    if (!client.Write(reinterpret_cast<const uint8_t*>(answer.data()), answer.size())) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Simulated controllers on a pseudo-terminal, with faults ordered over loopback TCP."};
  std::string devices = "1,2";
  int lifetime = 600;
  app.add_option("--devices", devices, "instrument addresses, e.g. 1,2")->capture_default_str();
  app.add_option("--lifetime", lifetime, "seconds after which it stops by itself")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  sim::SimConfig config;
  kalvera::Result<std::vector<uint8_t>> addresses = sim::ParseAddressList(devices);
  if (!addresses) {
    std::fprintf(stderr, "kalvera-e2e-sim: --devices: %s\n", addresses.Error().c_str());
    return 2;
  }
  config.addresses = std::move(*addresses);
  std::string error;
  sim::Simulator simulator(config);
  NoisyLine tcp(config.addresses, config.seed);
  std::string path;
  transport::TcpListener listener;
  const kalvera::Result<void> listening = listener.Listen(0);
  if (!listening) error = listening.Error();
  kalvera::Result<std::string> slave = listening ? simulator.StartPty() : kalvera::Unexpected(error);
  if (!slave) error = slave.Error();
  else path = std::move(*slave);
  if (!slave || !tcp.Up(&error)) {
    std::fprintf(stderr, "kalvera-e2e-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s %u %u\n", path.c_str(), static_cast<unsigned>(listener.Port()), static_cast<unsigned>(tcp.Port()));
  std::fflush(stdout);

  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
  while (!g_stop && std::chrono::steady_clock::now() < end) {
    kalvera::Result<std::optional<transport::Transport>> client = listener.Accept(kPollMs);
    if (client && *client) Serve(simulator, tcp, **client, end);
  }
  simulator.Stop();
  tcp.Down();
  return 0;
}
