/*
 * Measures how many one-register reads libmodbus completes against a libmodbus server in the same
 * process, over loopback TCP or a pseudo-terminal. Each entry point sets up both ends, runs Serve
 * on a second thread and Poll on the calling one, then sets `stop` and joins before it frees
 * anything, since the server thread uses its context and descriptor until it returns. A failure
 * comes back as text in `why`; `measured` is set only after a full run.
 */
#include "ModbusPeer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace bench {

namespace {

// How often the server looks for the end of the run while no request is waiting, in ms.
constexpr int kServerPollMs = 50;
constexpr int kSlave = 1;
constexpr int kRegisters = 16;

// Answers requests on `ctx` (connected to its client through `fd`) until `stop`.
void Serve(modbus_t* ctx, int fd, const std::atomic<bool>& stop) {
  // Only holding registers exist, zeroed by libmodbus, so reading register 0 succeeds and gives 0.
  modbus_mapping_t* map = modbus_mapping_new(0, 0, kRegisters, 0);
  uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH > MODBUS_TCP_MAX_ADU_LENGTH ? MODBUS_RTU_MAX_ADU_LENGTH
                                                                      : MODBUS_TCP_MAX_ADU_LENGTH];
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kServerPollMs);
    // A hang-up that still carries POLLIN is let through, so that bytes already queued are read
    // before the loop ends.
    if (ready < 0 || (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLIN))) break;
    if (ready == 0) continue;
    const int n = modbus_receive(ctx, query);
    if (n < 0) break;
    // Zero means a request to be ignored, such as an RTU frame for another slave; it gets no
    // answer.
    if (n > 0) modbus_reply(ctx, query, n, map);
  }
  modbus_mapping_free(map);
}

// Reads register 0 back to back for `seconds`.
PeerRate Poll(modbus_t* client, double seconds) {
  PeerRate rate;
  uint16_t value = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (modbus_read_registers(client, 0, 1, &value) != 1) {
      rate.why = std::string("libmodbus read failed: ") + modbus_strerror(errno);
      return rate;
    }
    ++rate.transactions;
  }
  // The time really taken, not `seconds`: a read begun just before the deadline still counts, so
  // its time must count too.
  rate.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rate.measured = true;
  return rate;
}

PeerRate Failed(const std::string& why) {
  PeerRate rate;
  rate.why = why + ": " + modbus_strerror(errno);
  return rate;
}

}  // namespace

PeerRate ModbusTcpRate(double seconds) {
  modbus_t* server = modbus_new_tcp("127.0.0.1", 0);
  if (!server) return Failed("modbus_new_tcp");
  const int listener = modbus_tcp_listen(server, 1);
  if (listener < 0) {
    modbus_free(server);
    return Failed("modbus_tcp_listen on 127.0.0.1");
  }
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  // Port 0 let the system pick a free port; the client needs the real one, which the bound socket
  // tells.
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size);

  modbus_t* client = modbus_new_tcp("127.0.0.1", ntohs(bound.sin_port));
  PeerRate rate;
  // Connecting before the accept works on one thread because the listening socket's backlog
  // completes the handshake.
  if (modbus_connect(client) != 0) {
    rate = Failed("modbus_connect");
  } else {
    int accepted = listener;
    const int fd = modbus_tcp_accept(server, &accepted);
    std::atomic<bool> stop{false};
    std::thread serving([&] { Serve(server, fd, stop); });
    rate = Poll(client, seconds);
    stop = true;
    // An idle Serve sees `stop` within kServerPollMs; Poll has taken its time by then, so this
    // wait does not lower the rate.
    serving.join();
    modbus_close(client);
  }
  modbus_free(client);
  close(listener);
  modbus_close(server);
  modbus_free(server);
  return rate;
}

// The server side owns the pseudo-terminal master through modbus_set_socket; the client opens
// the slave as the serial port it is.
PeerRate ModbusRtuPtyRate(double seconds) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (master >= 0) close(master);
    return Failed("pseudo-terminal");
  }
  // ptsname answers a static buffer, so the path is copied.
  const std::string slave = ptsname(master);
  modbus_t* server = modbus_new_rtu(slave.c_str(), 115200, 'N', 8, 1);
  modbus_t* client = modbus_new_rtu(slave.c_str(), 115200, 'N', 8, 1);
  PeerRate rate;
  if (!server || !client) {
    rate = Failed("modbus_new_rtu");
  } else if (modbus_connect(client) != 0) {
    rate = Failed("modbus_connect " + slave);
  } else {
    // Both ends need the same address, or the server would ignore every request.
    modbus_set_slave(server, kSlave);
    modbus_set_slave(client, kSlave);
    modbus_set_socket(server, master);
    std::atomic<bool> stop{false};
    std::thread serving([&] { Serve(server, master, stop); });
    rate = Poll(client, seconds);
    stop = true;
    serving.join();
    modbus_close(client);
  }
  if (client) modbus_free(client);
  if (server) modbus_free(server);
  // modbus_free leaves the descriptor open, so the master is closed here, once.
  close(master);
  return rate;
}

}  // namespace bench
