/*
 * Accepts Modbus TCP clients and answers their requests, with one thread that accepts and one for
 * each connection. Start assigns the units, opens the listener and a wake pipe and starts
 * AcceptLoop, which starts Serve for each client it takes. Serve reads frames, has the current
 * ModbusRequests answer them and sends the result. mutex_ guards the connection list and its
 * sockets, while lines_lock_ guards the units and the request handler, which SetLines may swap
 * while clients are connected. Reap joins finished threads, on each new client and at the end of
 * Stop.
 */
#include "ModbusServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <modbus/modbus.h>

namespace bench {

namespace {

// How long the rest of a frame whose header announced more than libmodbus read may take, in ms;
// libmodbus waits as long between the bytes it reads itself.
constexpr int kByteWaitMs = 500;
// Connections the system completes before the listener takes them: newcomers beyond the bound
// are taken and closed at once, so a burst of them is not left waiting for a handshake retry.
constexpr int kListenBacklog = 128;
// After a failed accept (no descriptors left), the listener waits this long before the next.
constexpr int kAcceptPauseMs = 20;

// A client's address as text, an IPv4 address inside IPv6 written as IPv4; empty when it is
// neither.
std::string AddressText(const sockaddr* address) {
  // Zero-filled, so an address of another family comes out as an empty string.
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
    else inet_ntop(AF_INET6, &v6, text, sizeof text);
  }
  return text;
}

// Reads what the header's length announces beyond the `*length` bytes libmodbus took (it frames
// a function it does not know by its code alone), so that such a request is answered as a whole.
// False when the rest does not come.
bool CompleteFrame(int socket, uint8_t* frame, size_t* length) {
  // Without a whole length field there is nothing to complete; Answer refuses such a frame as too
  // short.
  if (*length < 6) return true;
  // The length field counts the bytes after the first six: 11 announces a frame of 17.
  const size_t announced = static_cast<size_t>((frame[4] << 8) | frame[5]) + 6;
  // A length beyond the buffer is not read. The frame goes on as it is, and Answer closes the
  // connection because header and length disagree.
  if (announced <= *length || announced > kMaxModbusFrame) return true;
  while (*length < announced) {
    pollfd ready = {socket, POLLIN, 0};
    // The wait applies to each piece that arrives, not to the frame as a whole.
    if (poll(&ready, 1, kByteWaitMs) <= 0) return false;
    const ssize_t got = recv(socket, frame + *length, announced - *length, 0);
    if (got <= 0) return false;
    *length += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

std::string CanonicalAddress(const std::string& text) {
  sockaddr_storage storage{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  // The text goes to binary and back through AddressText, which also words the clients' addresses,
  // so equal addresses compare equal as strings.
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
  } else if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
  } else {
    return "";
  }
  return AddressText(reinterpret_cast<const sockaddr*>(&storage));
}

int SendAnswer(modbus_t* context, const uint8_t* frame, size_t length, const ModbusAnswer& answer) {
  if (answer.kind == ModbusAnswer::Kind::kClose) return 0;
  if (answer.kind == ModbusAnswer::Kind::kException) return modbus_reply_exception(context, frame, answer.exception);
  const int first = answer.first;
  const int count = static_cast<int>(answer.values.size());
  const bool bits = answer.table == ModbusTable::kDiscreteInputs;
  const bool input = answer.table == ModbusTable::kInputRegisters;
  const bool holding = answer.table == ModbusTable::kHoldingRegisters;
  // Only the answered table gets entries, starting at the request's address: input registers 100
  // to 102 make a table of 3 with start 100. modbus_reply reads the frame again and refuses
  // addresses outside the mapping, so the range must match the request.
  modbus_mapping_t* mapping =
      modbus_mapping_new_start_address(0, 0, bits ? first : 0, bits ? count : 0, holding ? first : 0,
                                       holding ? count : 0, input ? first : 0, input ? count : 0);
  if (!mapping) return -1;
  for (int i = 0; i < count; ++i) {
    if (bits) mapping->tab_input_bits[i] = static_cast<uint8_t>(answer.values[i]);
    else if (input) mapping->tab_input_registers[i] = answer.values[i];
    else mapping->tab_registers[i] = answer.values[i];
  }
  const int sent = modbus_reply(context, frame, static_cast<int>(length), mapping);
  modbus_mapping_free(mapping);
  return sent;
}

ModbusServer::ModbusServer(ModbusSettings settings, std::vector<ModbusLine> lines)
    : settings_(std::move(settings)), lines_(std::move(lines)) {}

ModbusServer::~ModbusServer() { Stop(); }

kalvera::Result<void> ModbusServer::SetLines(std::vector<ModbusLine> lines, std::vector<ModbusUnit> map) {
  std::vector<ModbusLineDevices> devices;
  // The slots are copied out first, as `lines` is moved into the request handler below.
  for (const ModbusLine& l : lines) devices.push_back({l.number, l.slots});
  kalvera::Result<std::vector<ModbusUnit>> units = AssignUnits(devices, map);
  if (!units) return units.Failure();
  auto requests = std::make_shared<ModbusRequests>(std::move(lines), *units, settings_.registers,
                                                   settings_.allow_writes, settings_.snapshot_age_ms);
  // Taken only for the swap, after all that can fail. Threads still answering with the old handler
  // keep it alive through their own shared pointer.
  std::lock_guard<std::mutex> guard(lines_lock_);
  units_ = std::move(*units);
  requests_ = std::move(requests);
  return {};
}

std::vector<ModbusUnit> ModbusServer::Units() const {
  std::lock_guard<std::mutex> guard(lines_lock_);
  return units_;
}

std::shared_ptr<ModbusRequests> ModbusServer::Requests() const {
  std::lock_guard<std::mutex> guard(lines_lock_);
  return requests_;
}

kalvera::Result<void> ModbusServer::Start() {
  // Moves lines_ away, so there is nothing left for a second Start to serve.
  if (const kalvera::Result<void> set = SetLines(std::move(lines_), settings_.units); !set) return set;
  for (std::string& writer : settings_.writers) {
    const std::string canonical = CanonicalAddress(writer);
    if (canonical.empty()) {
      return Unexpected("'" + writer + "' is not an IP address");
    }
    writer = canonical;
  }

  modbus_t* context = modbus_new_tcp_pi(settings_.listen.host.c_str(), std::to_string(settings_.listen.port).c_str());
  if (!context) {
    return Unexpected(settings_.listen.host + ": " + modbus_strerror(errno));
  }
  listener_ = modbus_tcp_pi_listen(context, kListenBacklog);
  // Saved before modbus_free, which may change errno. The listening socket outlives the context
  // and is closed by Stop.
  const int listen_errno = errno;
  modbus_free(context);
  if (listener_ < 0) {
    return Unexpected("cannot listen on " + settings_.listen.host + ":" + std::to_string(settings_.listen.port) + ": " +
                      modbus_strerror(listen_errno));
  }
  fcntl(listener_, F_SETFD, FD_CLOEXEC);
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &size);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  // The pipe lets Stop wake the acceptor out of a poll without a timeout. If it cannot be made,
  // the listener stays open until Stop or the destructor closes it.
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    return Unexpected(std::string("no pipe: ") + std::strerror(errno));
  }
  acceptor_ = std::thread(&ModbusServer::AcceptLoop, this);
  return {};
}

void ModbusServer::Stop() {
  // Later calls return at once, so the destructor may follow an explicit Stop. Without a Start the
  // descriptors are still -1 and the steps below do nothing.
  if (stopping_.exchange(true)) return;
  if (wake_[1] >= 0) {
    const char stop = 0;
    [[maybe_unused]] const ssize_t woken = write(wake_[1], &stop, 1);
  }
  // Joined before the connections are shut down, so that no new one can be added behind the loop
  // below.
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (Connection& c : connections_) {
      // Shut down and not closed: this wakes a thread blocked on the socket, and Serve closes the
      // descriptor itself. A socket already closed is -1, so a number the system has reused is not
      // touched.
      if (c.socket >= 0) shutdown(c.socket, SHUT_RDWR);
    }
  }
  Reap(true);
  for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

ModbusServer::Counts ModbusServer::Counted() const {
  // The counters are read one after another without a lock, so requests finishing meanwhile may
  // show in one and not in another.
  Counts c;
  c.requests = requests_count_;
  c.exceptions = exceptions_;
  c.refused = refused_;
  c.dropped = dropped_;
  return c;
}

bool ModbusServer::MayWrite(const void* peer) const {
  const std::string address = AddressText(static_cast<const sockaddr*>(peer));
  if (IsLoopbackHost(address)) return true;
  // A plain text comparison is enough because Start has rewritten the writers in canonical form.
  for (const std::string& writer : settings_.writers) {
    if (writer == address) return true;
  }
  return false;
}

void ModbusServer::AcceptLoop() {
  while (!stopping_) {
    pollfd ready[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The byte is left in the pipe; its arrival alone ends the loop.
    if (ready[1].revents) break;
    if (!(ready[0].revents & POLLIN)) continue;
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    const int socket = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    if (socket < 0) {
      // These two concern a single attempt and are retried at once. After other errors the
      // listener may stay readable, and without the pause the loop would spin.
      if (errno != EINTR && errno != ECONNABORTED)
        std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptPauseMs));
      continue;
    }
    // Ahead of the bound check, so that finished connections do not count towards it, and ahead of
    // the lock, which Reap takes itself.
    Reap(false);
    std::lock_guard<std::mutex> guard(mutex_);
    // libmodbus waits for a socket with select(), which cannot watch one past FD_SETSIZE.
    if (connections_.size() >= static_cast<size_t>(settings_.max_connections) || socket >= FD_SETSIZE) {
      close(socket);
      ++refused_;
      continue;
    }
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A list keeps its elements in place, so the pointer given to the thread stays valid as others
    // come and go.
    connections_.emplace_back();
    Connection& c = connections_.back();
    c.socket = socket;
    c.may_write = MayWrite(&peer);
    // Started with mutex_ held: Serve needs it to set `done`, so Reap cannot find the connection
    // finished before its thread is stored here.
    c.thread = std::thread(&ModbusServer::Serve, this, &c);
  }
}

void ModbusServer::Serve(Connection* c) {
  modbus_t* context = modbus_new_tcp(nullptr, 0);
  if (context) modbus_set_socket(context, c->socket);
  uint8_t frame[kMaxModbusFrame];
  while (context) {
    const int received = modbus_receive(context, frame);
    if (received < 0) {
      // Bad data and a frame that stops halfway count as dropped; other errors, such as the client
      // hanging up, just end the connection.
      if (errno == EMBBADDATA || errno == ETIMEDOUT) ++dropped_;
      break;
    }
    if (received == 0) continue;
    size_t length = static_cast<size_t>(received);
    if (!CompleteFrame(c->socket, frame, &length)) {
      ++dropped_;
      break;
    }
    // The handler is fetched anew for each frame, so lines given to SetLines serve open
    // connections from their next request.
    const ModbusAnswer answer = Requests()->Answer(frame, length, c->may_write);
    // Runs on the connection's thread, so `log` may be called from several threads at once.
    if (!answer.write.empty() && settings_.log) settings_.log(answer.write);
    if (answer.kind == ModbusAnswer::Kind::kClose) {
      ++dropped_;
      break;
    }
    ++requests_count_;
    if (answer.kind == ModbusAnswer::Kind::kException) ++exceptions_;
    if (SendAnswer(context, frame, length, answer) < 0) break;
  }
  if (context) modbus_free(context);
  std::lock_guard<std::mutex> guard(mutex_);
  // modbus_free leaves the socket open. Closing it and setting -1 under the lock keeps Stop from
  // shutting down a descriptor that is no longer ours.
  close(c->socket);
  c->socket = -1;
  c->done = true;
}

// Joins the threads of closed connections (of every one with `all`, once they are shut down).
void ModbusServer::Reap(bool all) {
  std::list<Connection> finished;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      const auto next = std::next(it);
      // Splicing moves the list node and not the Connection, so a Serve still running keeps a
      // valid pointer. `next` was taken beforehand, as `it` now belongs to the other list.
      if (all || it->done) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
  // Joined without the lock, which a Serve on its way out still needs; holding it here would
  // deadlock.
  for (Connection& c : finished) c.thread.join();
}

}  // namespace bench
