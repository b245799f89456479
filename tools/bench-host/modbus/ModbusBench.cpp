// kalvera-modbus-bench: the poll's round time with the Modbus server beside it, alone and
// under a flood. Simulated controllers behind a paced line (tools/wire) at each chosen baud
// rate are polled through the driver and the reference kernel, as kalvera-bench polls them,
// with the Modbus server serving them; the round time is measured from one round boundary to
// another, first with no client, then while clients send a steady stream of reads (the rate
// asked for, over a few connections), hundreds of connections are opened at once and held for a
// quarter of the time (those beyond the bound are closed by the server), and then broken frames
// arrive on connections of their own.
#include <CLI/CLI.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <modbus/modbus.h>

#include "ChannelSession.h"
#include "ModbusServer.h"
#include "OwnSimulator.h"
#include "Relay.h"
#include "Transport.h"

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

constexpr int kFlooders = 4;  // connections that carry the stream of reads
constexpr int kBurst = 300;   // connections opened at once
constexpr int kBoundaryPollUs = 2000;
constexpr int kBrokenEveryMs = 10;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A snapshot and when it was seen.
struct SeenRound {
  Snapshot snapshot;
  Clock::time_point seen;
};

// Reads snapshots until the round count moves past the current one's.
kalvera::Result<SeenRound> NextRound(const ChannelSession& channel) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(channel.RoundLimitMs());
  const kalvera::Result<Snapshot> start = channel.Read();
  if (!start) return start.Failure();
  const uint64_t after = start->scans;
  SeenRound round;
  for (;;) {
    kalvera::Result<Snapshot> read = channel.Read();
    if (!read) return read.Failure();
    round.snapshot = std::move(*read);
    round.seen = Clock::now();
    if (round.snapshot.scans > after) return round;
    if (round.seen >= deadline) return Unexpected("no round within the poll's bound");
    std::this_thread::sleep_for(std::chrono::microseconds(kBoundaryPollUs));
  }
}

// The mean round time over about `seconds`, from one boundary to another, in ms.
kalvera::Result<double> RoundMs(const ChannelSession& channel, double seconds) {
  const kalvera::Result<SeenRound> first = NextRound(channel);
  if (!first) return first.Failure();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const kalvera::Result<SeenRound> last = NextRound(channel);
  if (!last) return last.Failure();
  return Seconds(last->seen - first->seen) * 1e3 / static_cast<double>(last->snapshot.scans - first->snapshot.scans);
}

int ConnectLoopback(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

struct FloodCounts {
  std::atomic<uint64_t> answered{0}, failed{0};
};

// A client connected to the server; null when it cannot connect.
modbus_t* Connected(int port) {
  modbus_t* client = modbus_new_tcp("127.0.0.1", port);
  if (client && modbus_connect(client) == 0) return client;
  if (client) modbus_free(client);
  return nullptr;
}

// Reads the live registers of the units in turn at `rate` a second until `stop`.
void Flood(modbus_t* client, int units, double rate, const std::atomic<bool>& stop, FloodCounts* counts) {
  const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
  auto next = Clock::now();
  uint16_t words[7];
  for (int n = 0; !stop; ++n) {
    modbus_set_slave(client, 1 + n % units);
    ++(modbus_read_input_registers(client, 0, 7, words) == 7 ? counts->answered : counts->failed);
    next += step;
    std::this_thread::sleep_until(next);
  }
}

// A header cut short, a length that is not the frame's, an unknown function: each on a new
// connection, every few milliseconds.
void Broken(int port, const std::atomic<bool>& stop) {
  const std::vector<std::vector<uint8_t>> frames = {
      {0, 1, 0}, {0, 1, 0, 0, 0, 3, 1, 4, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 2, 1, 0x41}};
  for (size_t n = 0; !stop; ++n) {
    const int s = ConnectLoopback(port);
    if (s >= 0) {
      const std::vector<uint8_t>& f = frames[n % frames.size()];
      send(s, f.data(), f.size(), MSG_NOSIGNAL);
      close(s);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kBrokenEveryMs));
  }
}

struct Result {
  std::string why;  // empty when measured
  double alone_ms = 0, beside_ms = 0;
  double answered_per_s = 0;
  uint64_t failed = 0;
  ModbusServer::Counts server;
};

Result Measure(int devices, int baud, double rate, double seconds) {
  Result result;
  std::vector<DeviceSetting> slots;
  Settings settings;
  for (int n = 1; n <= devices; ++n) {
    slots.push_back({n, n});
    for (const char* kind : {"PV", "SVR", "MV", "ALARM", "Q_SUM", "PARM"})
      settings.tags.push_back(kind + std::to_string(n) + ":0");
  }
  OwnSimulator own;
  if (const kalvera::Result<void> started = StartOwnSimulator(slots, false, &own); !started) {
    result.why = started.Error();
    return result;
  }
  transport::Transport far;
  if (!far.Open(own.transport)) {
    result.why = far.Error();
    return result;
  }
  wire::Relay relay(wire::LineSpeed{baud, 10});
  const kalvera::Result<std::string> slave = relay.StartPty(std::move(far));
  if (!slave) {
    result.why = slave.Error();
    return result;
  }
  settings.transport = "serial:" + *slave + ":" + std::to_string(baud) + ":8N1";
  settings.devices = slots;
  settings.scan_ms = 0;
  ChannelSession channel;
  if (const kalvera::Result<void> opened = channel.Open(settings); !opened) {
    result.why = opened.Error();
    return result;
  }
  if (const kalvera::Result<Snapshot> first = channel.WaitForScans(1, channel.RoundLimitMs()); !first) {
    result.why = first.Error();
    return result;
  }

  ModbusSettings modbus;
  modbus.listen.port = 0;
  ModbusLine line;
  line.slots = {};
  for (const DeviceSetting& d : slots) line.slots.push_back(d.slot);
  line.snapshot = [&channel]() -> kalvera::Result<Snapshot> { return channel.Read(); };
  ModbusServer server(modbus, {line});
  if (const kalvera::Result<void> started = server.Start(); !started) {
    result.why = started.Error();
    return result;
  }

  const kalvera::Result<double> alone = RoundMs(channel, seconds);
  if (!alone) {
    result.why = alone.Error();
    return result;
  }
  result.alone_ms = *alone;

  // The flood's connections first, so that the burst finds the bound partly taken.
  std::vector<modbus_t*> flooders;
  for (int i = 0; i < kFlooders; ++i) {
    flooders.push_back(Connected(server.Port()));
    if (!flooders.back()) {
      result.why = "a client cannot connect";
      return result;
    }
  }
  std::atomic<bool> stop{false};
  FloodCounts counts;
  std::vector<std::thread> clients;
  const auto flood_start = Clock::now();
  for (modbus_t* client : flooders)
    clients.emplace_back(Flood, client, devices, rate / kFlooders, std::cref(stop), &counts);
  // The burst is held for a while and let go, after which the broken frames are taken in.
  clients.emplace_back([&] {
    std::vector<int> burst;
    for (int i = 0; i < kBurst; ++i) burst.push_back(ConnectLoopback(server.Port()));
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 4));
    for (int s : burst) {
      if (s >= 0) close(s);
    }
    Broken(server.Port(), stop);
  });
  const kalvera::Result<double> beside = RoundMs(channel, seconds);
  result.beside_ms = beside ? *beside : 0;
  if (!beside) result.why = beside.Error();
  stop = true;
  for (std::thread& t : clients) t.join();
  result.answered_per_s = static_cast<double>(counts.answered) / Seconds(Clock::now() - flood_start);
  for (modbus_t* client : flooders) {
    modbus_close(client);
    modbus_free(client);
  }
  result.failed = counts.failed;
  server.Stop();
  result.server = server.Counted();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "kalvera-modbus-bench: the poll's round time with the Modbus server beside it, alone and while clients "
      "flood it with reads, open hundreds of connections and send broken frames."};
  double seconds = 10;
  double rate = 10000;
  int devices = 3;
  std::vector<int> bauds = {9600, 115200};
  app.add_option("--seconds", seconds, "how long each round time is measured (10)")->check(CLI::Range(1.0, 3600.0));
  app.add_option("--rate", rate, "reads a second of the flood, over 4 connections (10000)")
      ->check(CLI::Range(1.0, 1e6));
  app.add_option("--devices", devices, "simulated controllers on the line (3)")->check(CLI::Range(1, 31));
  app.add_option("--baud", bauds, "line speeds (9600 and 115200)")->check(CLI::Range(300, 1000000));
  CLI11_PARSE(app, argc, argv);

  std::printf(
      "%d controllers on a paced pseudo-terminal line, every live register and a parameter each;\n"
      "the flood: %.0f reads a second of 7 input registers over %d connections, %d connections at once, a "
      "broken frame every %d ms\n\n",
      devices, rate, kFlooders, kBurst, kBrokenEveryMs);
  std::printf(
      "| baud | round alone | round beside the flood | change | reads answered | failed | refused | "
      "closed on a broken frame |\n|---|---|---|---|---|---|---|---|\n");
  int status = 0;
  for (int baud : bauds) {
    const Result r = Measure(devices, baud, rate, seconds);
    if (!r.why.empty()) {
      std::fprintf(stderr, "kalvera-modbus-bench: %d baud: %s\n", baud, r.why.c_str());
      status = 1;
      continue;
    }
    std::printf("| %d | %.2f ms | %.2f ms | %+.1f%% | %.0f a second | %llu | %llu | %llu |\n", baud, r.alone_ms,
                r.beside_ms, (r.beside_ms / r.alone_ms - 1) * 100, r.answered_per_s,
                static_cast<unsigned long long>(r.failed), static_cast<unsigned long long>(r.server.refused),
                static_cast<unsigned long long>(r.server.dropped));
    std::fflush(stdout);
  }
  return status;
}
