// The Modbus server in-process over loopback, against a line the test writes: clients served
// at once while a write waits for its confirmation, the bound on connections, frames that are
// not Modbus TCP, and a flood that reaches the line as a few snapshots.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <modbus/modbus.h>

#include "ModbusServer.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAnswerMs = 5000;  // a bound for an answer that load cannot reach

TagState Tag(const std::string& address, nlohmann::json value) {
  TagState t;
  t.address = address;
  t.accepted = true;
  t.value = std::move(value);
  t.link = true;
  return t;
}

// One line with one device in slot 1: PV 250 and parameter 25 at 7.
Snapshot OneDevice() {
  Snapshot s;
  s.scans = 1;
  s.comm_link = true;
  DeviceState d;
  d.slot = 1;
  d.address = 1;
  d.link = true;
  s.devices = {d};
  // The digit after PV is the slot: the test that moves the device to slot 2 renames this tag to
  // PV2:0. Slot and tag address have to change together.
  s.tags = {Tag("PV1:0", 250), Tag("PARM1:25", 7)};
  return s;
}

// A write path that holds each write until the test lets it go.
class HeldWrites {
 public:
  // Counts itself in, wakes WaitUntilWaiting, then sleeps with no time limit. The wait gives up
  // the mutex while it sleeps, so Release can take it; a write that arrives after Release finds
  // released_ set and returns at once.
  WriteResult Write(const std::string& tag, const std::string& value) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    return {200, {{"message", tag + ": wrote " + value}}};
  }
  // False when no write came within the limit. Since waiting_ never goes down, this stays true
  // once a first write has arrived, even after that write was let go.
  bool WaitUntilWaiting(int limit_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(limit_ms), [this] { return waiting_ > 0; });
  }
  // Lets go the writes held now and those still to come; nothing sets released_ back. A second
  // call changes nothing, so TearDown may repeat the call a test has made.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool released_ = false;
};

// Runs one server per test on a line whose reads give OneDevice() and whose writes go through
// held_. Client() speaks proper Modbus through libmodbus, while Connect() gives a bare socket for
// frames libmodbus would not send. Both need StartServer first, because they ask the server for
// its port.
class Server : public testing::Test {
 protected:
  void StartServer(int max_connections, bool allow_writes, int snapshot_age_ms = 0) {
    ModbusSettings settings;
    // Port 0 lets the system choose a free one, so clients learn the number from Port().
    settings.listen.port = 0;
    settings.allow_writes = allow_writes;
    settings.registers = {{"PARM", -9999, 30000}};
    settings.max_connections = max_connections;
    settings.snapshot_age_ms = snapshot_age_ms;
    ModbusLine line;
    line.slots = {1};
    line.snapshot = [this]() -> kalvera::Result<Snapshot> {
      // Counted so that the flood test can compare the snapshots taken with the requests sent.
      ++snapshots_;
      return OneDevice();
    };
    line.write = [this](const std::string& tag, const std::string& value) { return held_.Write(tag, value); };
    server_ = std::make_unique<ModbusServer>(settings, std::vector<ModbusLine>{line});
    const kalvera::Result<void> started = server_->Start();
    ASSERT_TRUE(started) << started.Error();
  }
  void TearDown() override {
    // A test that fails early can leave its write asleep in held_. Letting it go first means that
    // Stop does not meet a write that can never end.
    held_.Release();
    if (server_) server_->Stop();
  }

  // A libmodbus client of the server; null when it cannot connect.
  modbus_t* Client() {
    modbus_t* client = modbus_new_tcp("127.0.0.1", server_->Port());
    // The limit is passed as seconds and microseconds: 5000 / 1000 gives 5 s and 0. A kAnswerMs
    // below 1000 would give zero for both, which libmodbus refuses.
    modbus_set_response_timeout(client, kAnswerMs / 1000, 0);
    modbus_set_slave(client, 1);
    if (modbus_connect(client) != 0) {
      modbus_free(client);
      return nullptr;
    }
    return client;
  }
  // PV of unit 1 through a new connection: the server goes on serving.
  int ReadPv() {
    // Returns -1 both when there is no connection and when the read fails. A register is unsigned
    // 16-bit, so no real value can be mistaken for it.
    modbus_t* client = Client();
    if (!client) return -1;
    uint16_t pv = 0;
    const int read = modbus_read_input_registers(client, 0, 1, &pv);
    modbus_close(client);
    modbus_free(client);
    return read == 1 ? pv : -1;
  }

  // A bare TCP connection, or -1 when it fails; the caller closes it.
  int Connect() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(server_->Port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(s);
      return -1;
    }
    return s;
  }

  std::unique_ptr<ModbusServer> server_;
  std::atomic<int> snapshots_{0};
  HeldWrites held_;
};

// What came back on a raw socket within the limit: the bytes, and whether the server closed it.
struct Received {
  std::vector<uint8_t> bytes;
  bool closed = false;
};

// Ends at the first of three things: the limit, the server closing, or 9 bytes. An open and silent
// connection therefore costs the whole limit and comes back empty with closed false.
Received Receive(int socket, int limit_ms) {
  Received r;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  while (Clock::now() < deadline) {
    pollfd ready = {socket, POLLIN, 0};
    const int left =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    // The deadline can pass between the loop's check and this call. A negative time would make
    // poll wait for ever, so the least it gets is 1 ms.
    if (poll(&ready, 1, std::max(left, 1)) <= 0) break;
    uint8_t buffer[512];
    const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
    // 0 is an orderly close and -1 an error such as a reset, which TCP may send when a socket is
    // closed with unread bytes. Both count as closed.
    if (got <= 0) {
      r.closed = true;
      break;
    }
    r.bytes.insert(r.bytes.end(), buffer, buffer + got);
    // Seven header bytes, the function and the exception code make 9. TCP may deliver them in
    // pieces, so fewer bytes send the loop round again.
    if (r.bytes.size() >= 9) break;  // an exception or a short reply is there whole
  }
  return r;
}

TEST_F(Server, ServesOtherClientsWhileAWriteWaitsForItsConfirmation) {
  StartServer(8, true);
  modbus_t* writer = Client();
  ASSERT_NE(writer, nullptr);
  // modbus_write_register blocks until its answer comes, so it needs a thread of its own; the test
  // leaves `writer` alone until that call has returned.
  auto write = std::async(std::launch::async, [writer] { return modbus_write_register(writer, 25, 350); });
  ASSERT_TRUE(held_.WaitUntilWaiting(kAnswerMs)) << "the write reached the line";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadPv(), 250) << "read while the write waits";
  // A wait of 0 ms only asks for the state: timeout means the call has not returned.
  EXPECT_EQ(write.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "no answer before it";
  held_.Release();
  // The result is the number of registers written, so 1 is success.
  EXPECT_EQ(write.get(), 1) << modbus_strerror(errno);
  modbus_close(writer);
  modbus_free(writer);
}

TEST_F(Server, ConnectionsBeyondTheBoundAreClosedAndTheRestAreServed) {
  constexpr int kBound = 8;
  constexpr int kOpened = 300;
  StartServer(kBound, false);
  std::vector<int> sockets;
  for (int i = 0; i < kOpened; ++i) {
    // The kernel completes the handshake before the server accepts, so even a connection over the
    // bound connects here and shows its end only when read.
    const int s = Connect();
    ASSERT_GE(s, 0) << i;
    sockets.push_back(s);
  }
  int closed = 0;
  // A refused socket reports its end at once, while a kept one uses up its 200 ms. With 8 kept
  // that is about 1.6 s in all.
  for (int s : sockets) closed += Receive(s, 200).closed ? 1 : 0;
  // At least 300 - 8 = 292 have to be closed.
  EXPECT_GE(closed, kOpened - kBound);
  const uint64_t refused = server_->Counted().refused;
  EXPECT_GE(refused, static_cast<uint64_t>(kOpened - kBound));
  EXPECT_LE(refused, static_cast<uint64_t>(kOpened));
  for (int s : sockets) close(s);
  // The kept connections end once their clients leave; a newcomer is then served.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerMs);
  // The server may not have noticed the closed sockets yet, so a newcomer can still be turned
  // away. ReadPv then gives -1 and the loop tries again.
  int pv = -1;
  while (pv != 250 && Clock::now() < deadline) pv = ReadPv();
  EXPECT_EQ(pv, 250);
}

TEST_F(Server, AFrameThatIsNotModbusTcpGetsAnExceptionOrAClosedConnection) {
  StartServer(8, false);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> answer;  // empty: the server closes the connection
  };
  // Bytes 4 and 5 hold the length, counted from the unit byte on: 6 covers unit, function, address
  // and count. An exception repeats the function with its high bit set, so 0x41 comes back as
  // 0xC1, followed by code 1 for an unknown function or 3 for a bad value. In the last case 2
  // registers need 4 bytes, but the byte count says 2.
  const Case cases[] = {
      {"a header cut short", {0, 1, 0}, {}},
      {"a header announcing more than comes", {0, 1, 0, 0, 0, 6, 1, 4, 0, 0}, {}},
      {"a header announcing less than the request", {0, 1, 0, 0, 0, 3, 1, 4, 0, 0, 0, 1}, {}},
      {"another protocol", {0, 1, 0, 1, 0, 6, 1, 4, 0, 0, 0, 1}, {}},
      {"an unknown function with data", {0, 7, 0, 0, 0, 5, 1, 0x41, 1, 2, 3}, {0, 7, 0, 0, 0, 3, 1, 0xC1, 1}},
      {"an unknown function alone", {0, 8, 0, 0, 0, 2, 1, 0x64}, {0, 8, 0, 0, 0, 3, 1, 0xE4, 1}},
      {"a read of no register", {0, 9, 0, 0, 0, 6, 1, 4, 0, 0, 0, 0}, {0, 9, 0, 0, 0, 3, 1, 0x84, 3}},
      {"a write of more registers than its byte count holds",
       {0, 10, 0, 0, 0, 9, 1, 0x10, 0, 25, 0, 2, 2, 0, 1},
       {0, 10, 0, 0, 0, 3, 1, 0x90, 3}},
  };
  uint64_t dropped = server_->Counted().dropped;
  for (const Case& c : cases) {
    const int s = Connect();
    ASSERT_GE(s, 0);
    ASSERT_EQ(send(s, c.bytes.data(), c.bytes.size(), 0), static_cast<ssize_t>(c.bytes.size()));
    // The client's end stays open while it waits, so for a frame that stops short the close has to
    // come from the server.
    const Received r = Receive(s, kAnswerMs);
    close(s);
    if (c.answer.empty()) {
      EXPECT_TRUE(r.closed && r.bytes.empty()) << c.what << ": " << testing::PrintToString(r.bytes);
      EXPECT_GT(server_->Counted().dropped, dropped) << c.what;
    } else {
      EXPECT_EQ(r.bytes, c.answer) << c.what;
    }
    // Taken anew for each case, so every closed connection has to raise the count by itself.
    dropped = server_->Counted().dropped;
    EXPECT_EQ(ReadPv(), 250) << "the server goes on after " << c.what;
  }
}

TEST_F(Server, AFloodOfRequestsReachesTheLineAsOneSnapshotPerInterval) {
  constexpr int kAgeMs = 50;
  constexpr int kClients = 8;
  constexpr int kRequests = 500;
  // The bound equals the number of clients, so all of them fit at once.
  StartServer(kClients, false, kAgeMs);
  const auto start = Clock::now();
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      modbus_t* client = Client();
      // A client that cannot connect leaves its 500 requests unanswered, which the total of 8 *
      // 500 = 4000 below then shows.
      if (!client) return;
      uint16_t words[2];
      for (int i = 0; i < kRequests; ++i) {
        if (modbus_read_input_registers(client, 0, 1, words) == 1 && words[0] == 250) ++answered;
      }
      modbus_close(client);
      modbus_free(client);
    });
  }
  for (std::thread& t : clients) t.join();
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(answered, kClients * kRequests);
  // One snapshot at the start, one per full interval and one to spare: 120 ms allows 1 + 120 / 50
  // + 1 = 4.
  EXPECT_LE(snapshots_, 1 + elapsed_ms / kAgeMs + 1) << "in " << elapsed_ms << " ms";
  EXPECT_EQ(server_->Counted().requests, static_cast<uint64_t>(kClients * kRequests));
}

TEST_F(Server, NewLinesAreServedOnTheConnectionsAlreadyOpen) {
  StartServer(8, false);
  modbus_t* client = Client();
  ASSERT_NE(client, nullptr);
  uint16_t pv = 0;
  ASSERT_EQ(modbus_read_input_registers(client, 0, 1, &pv), 1) << modbus_strerror(errno);
  EXPECT_EQ(pv, 250);
  // A second line before the first: the first becomes line 1, its device unit 33; line 0's
  // device in slot 2 is unit 2.
  auto line_with_pv = [](int slot, int value) {
    ModbusLine line;
    line.slots = {slot};
    line.snapshot = [slot, value]() -> kalvera::Result<Snapshot> {
      Snapshot out = OneDevice();
      out.devices[0].slot = slot;
      out.tags = {Tag("PV" + std::to_string(slot) + ":0", value)};
      return out;
    };
    return line;
  };
  ModbusLine first = line_with_pv(2, 111), second = line_with_pv(1, 222);
  first.number = 0;
  second.number = 1;
  const kalvera::Result<void> set = server_->SetLines({first, second}, {});
  ASSERT_TRUE(set) << set.Error();
  // The units fit number * 32 + slot: 0 * 32 + 2 = 2 and 1 * 32 + 1 = 33. Only the unit changes
  // between reads; the connection is the one opened before SetLines.
  for (const auto& [unit, expected] : {std::pair<int, int>{2, 111}, {33, 222}}) {
    modbus_set_slave(client, unit);
    EXPECT_EQ(modbus_read_input_registers(client, 0, 1, &pv), 1) << "unit " << unit << ": " << modbus_strerror(errno);
    EXPECT_EQ(pv, expected) << "unit " << unit;
  }
  modbus_set_slave(client, 1);
  EXPECT_EQ(modbus_read_input_registers(client, 0, 1, &pv), -1) << "unit 1 is no device any more";
  // libmodbus's error for the gateway exception "path unavailable": the server answered, but has
  // no device for that unit.
  EXPECT_EQ(errno, EMBXGPATH);

  // Units that cannot be assigned leave the lines as they are.
  const kalvera::Result<void> refused = server_->SetLines({first}, {{5, 0, 9}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.Error().find("no device is polled at line 0 slot 9"), std::string::npos) << refused.Error();
  modbus_set_slave(client, 2);
  EXPECT_EQ(modbus_read_input_registers(client, 0, 1, &pv), 1) << modbus_strerror(errno);
  EXPECT_EQ(pv, 111);
  modbus_close(client);
  modbus_free(client);
}

}  // namespace
}  // namespace bench
