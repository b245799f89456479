// The built kalvera-gateway as a service runs it: reloading on SIGHUP (the unchanged line polls
// on, a broken file changes nothing, a removed line stops), and what it tells the service
// manager, read from a datagram socket of the test's own named by NOTIFY_SOCKET.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "gateway_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// The service manager's end: every datagram the gateway sends, in order, with the time the
// system took it in (so that a late reader does not move it).
class NotifySocket {
 public:
  // An abstract socket: `name` needs no file and no short directory; NOTIFY_SOCKET is "@name".
  explicit NotifySocket(const std::string& name) : address_("@" + name) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0) << name;
    timeval tick{0, 50000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
    reader_ = std::thread([this] {
      char buffer[4096];
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
      while (!stop_) {
        iovec data{buffer, sizeof buffer};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd_, &message, 0);
        if (n <= 0) continue;
        Stamp at = std::chrono::system_clock::now();
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
          if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMP) continue;
          timeval stamp{};
          std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
          at = Stamp(std::chrono::seconds(stamp.tv_sec) + std::chrono::microseconds(stamp.tv_usec));
        }
        std::lock_guard<std::mutex> guard(mutex_);
        messages_.push_back({at, std::string(buffer, static_cast<size_t>(n))});
      }
    });
  }
  ~NotifySocket() {
    stop_ = true;
    reader_.join();
    close(fd_);
  }
  const std::string& Address() const { return address_; }

  using Stamp = std::chrono::system_clock::time_point;
  struct Message {
    Stamp at;
    std::string text;
  };
  std::vector<Message> Messages() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return messages_;
  }
  // Waits until a message after the first `after` ones holds `text`; its index, or -1.
  int WaitFor(const std::string& text, size_t after = 0, int limit_ms = 30000) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    do {
      const std::vector<Message> seen = Messages();
      for (size_t i = after; i < seen.size(); ++i) {
        if (seen[i].text.find(text) != std::string::npos) return static_cast<int>(i);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    return -1;
  }

 private:
  std::string address_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
  std::thread reader_;
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The "N rounds, R requests ... since the start" figures of a line's status lines, in order.
std::vector<std::pair<uint64_t, uint64_t>> Totals(const std::string& log, const std::string& line) {
  std::vector<std::pair<uint64_t, uint64_t>> totals;
  const std::regex status("^info: line " + line + ": up, .* ([0-9]+) rounds, ([0-9]+) requests, [0-9]+ good");
  for (const std::string& l : LinesOf(log)) {
    std::smatch m;
    if (std::regex_search(l, m, status)) totals.emplace_back(std::stoull(m[1]), std::stoull(m[2]));
  }
  return totals;
}

size_t Count(const std::string& log, const std::string& text) {
  size_t n = 0;
  for (const std::string& l : LinesOf(log)) n += l.find(text) != std::string::npos ? 1 : 0;
  return n;
}

nlohmann::json Config(const std::vector<nlohmann::json>& lines) { return {{"statusEvery", 1}, {"lines", lines}}; }

TEST(GatewayService, HangupReloadsKeepingTheUnchangedLineRefusingABrokenFileAndStoppingARemovedLine) {
  gwtest::SimulatedLine north({1}), south({1});
  const nlohmann::json kept = gwtest::LineObject("north", north.transport, {1}, {"PV1:0"});
  const std::string dir = gwtest::CaseDir();
  const std::string file = dir + "gateway.json";
  gwtest::WriteFile(file, Config({kept, gwtest::LineObject("south", south.transport, {1}, {"PV1:0"})}).dump());
  testproc::ChildProcess gateway;
  ASSERT_TRUE(gateway.Start("gateway", {KALVERA_GATEWAY, "--config", file}));
  ASSERT_TRUE(gateway.WaitForErrorLine("info: line south: up", 30000, nullptr)) << gateway.Errors();
  ASSERT_TRUE(gateway.WaitForErrorLine("info: line north: up, ", 30000, nullptr)) << gateway.Errors();

  // South's tags change: south restarts, north polls on.
  gwtest::WriteFile(file, Config({kept, gwtest::LineObject("south", south.transport, {1}, {"PV1:0", "MV1:0"})}).dump());
  gateway.Signal(SIGHUP);
  ASSERT_TRUE(gateway.WaitForErrorLine("info: reloaded: kept north; restarted south", 30000, nullptr))
      << gateway.Errors();
  const size_t statuses = Totals(gateway.Errors(), "north").size();

  // A broken file: one line per error, nothing stopped or started.
  nlohmann::json broken = Config({kept, gwtest::LineObject("south", south.transport, {1}, {"PV1:0"})});
  broken["lines"][1]["timeout"] = 0;
  broken["lines"][1]["colour"] = "red";
  gwtest::WriteFile(file, broken.dump());
  gateway.Signal(SIGHUP);
  ASSERT_TRUE(gateway.WaitForErrorLine("warning: reload refused", 30000, nullptr)) << gateway.Errors();
  const std::string refused = gateway.Errors();
  EXPECT_EQ(Count(refused, "error: "), 2u) << refused;
  EXPECT_EQ(Count(refused, "error: " + file + ": lines[1].colour: unknown key"), 1u);
  EXPECT_EQ(Count(refused, "error: " + file + ": lines[1].timeout: 0 is outside 1..65535"), 1u);

  // South removed: stopped with FreeDriver.
  gwtest::WriteFile(file, Config({kept}).dump());
  gateway.Signal(SIGHUP);
  ASSERT_TRUE(gateway.WaitForErrorLine("info: reloaded: kept north; stopped south", 30000, nullptr))
      << gateway.Errors();
  ASSERT_TRUE(gateway.WaitForErrorLine("info: line south: stopped (FreeDriver answered 0)", 30000, nullptr));
  // Two status lines of north after everything, so that its figures after the reloads are seen.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Totals(gateway.Errors(), "north").size() < statuses + 3 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  gateway.Signal(SIGTERM);
  EXPECT_EQ(gateway.Wait(30000), 0);
  const std::string log = gateway.Errors();
  // North started once and stopped once, at the end; its rounds and requests never went back.
  EXPECT_EQ(Count(log, "info: line north: started on "), 1u) << log;
  EXPECT_EQ(Count(log, "info: line north: stopped (FreeDriver answered 0)"), 1u) << log;
  EXPECT_EQ(Count(log, "info: line south: started on "), 2u) << log;
  const auto totals = Totals(log, "north");
  ASSERT_GE(totals.size(), statuses + 3) << log;
  for (size_t i = 1; i < totals.size(); ++i) {
    EXPECT_GT(totals[i].first, totals[i - 1].first) << log;
    EXPECT_GT(totals[i].second, totals[i - 1].second) << log;
  }
  EXPECT_EQ(LinesOf(log).back(), "info: stopped");
}

TEST(GatewayService, ATraceThatCannotBeWrittenEndsTheRunAfterFreeDriverOnEveryLine) {
  gwtest::SimulatedLine north({1}), south({1});
  const std::string dir = gwtest::CaseDir();
  const std::string file = dir + "gateway.json";
  gwtest::WriteFile(
      file,
      Config({gwtest::LineObject("north", north.transport, {1}, {"PV1:0"}, {{"traceDir", "trace"}, {"scanMs", 0}}),
              gwtest::LineObject("south", south.transport, {1}, {"PV1:0"})})
          .dump());
  testproc::ChildProcess gateway;
  // A file-size limit of 16 blocks of 512 bytes: the trace of a line polled without pause
  // reaches it within moments.
  ASSERT_TRUE(gateway.Start("gateway", {"/bin/sh", "-c", "ulimit -f 16; exec " KALVERA_GATEWAY " --config " + file}));
  EXPECT_EQ(gateway.Wait(60000), 1) << gateway.Errors();
  const std::vector<std::string> log = LinesOf(gateway.Errors());
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(Count(gateway.Errors(), "info: line north: stopped (FreeDriver answered 0)"), 1u) << gateway.Errors();
  EXPECT_EQ(Count(gateway.Errors(), "info: line south: stopped (FreeDriver answered 0)"), 1u) << gateway.Errors();
  EXPECT_EQ(log.back().rfind("error: line north: lines[0].traceDir: " + dir + "trace: ", 0), 0) << log.back();
  EXPECT_NE(log.back().find("File too large; the run ends"), std::string::npos) << log.back();
}

TEST(GatewayService, TellsTheServiceManagerReadyStatusWatchdogReloadingAndStopping) {
  gwtest::SimulatedLine healthy({1});
  const std::string nowhere = "tcp:127.0.0.1:" + std::to_string(testproc::FreeLoopbackPort());
  const std::string dir = gwtest::CaseDir();
  const std::string file = dir + "gateway.json";
  gwtest::WriteFile(file, Config({gwtest::LineObject("healthy", healthy.transport, {1}, {"PV1:0"}),
                                  gwtest::LineObject("nowhere", nowhere, {1}, {"PV1:0"})})
                              .dump());
  NotifySocket manager("kalvera-gateway-test-" + std::to_string(getpid()));
  constexpr int kWatchdogUs = 400000;
  testproc::ChildProcess gateway;
  ASSERT_TRUE(gateway.Start("gateway", {KALVERA_GATEWAY, "--config", file},
                            {"NOTIFY_SOCKET=" + manager.Address(), "WATCHDOG_USEC=" + std::to_string(kWatchdogUs)}));

  const int ready = manager.WaitFor("READY=1");
  ASSERT_GE(ready, 0) << gateway.Errors();
  // Ready only once both lines have been started: one polls, the other's retry is scheduled.
  const std::string at_ready = gateway.Errors();
  EXPECT_EQ(Count(at_ready, "info: line healthy: started on "), 1u) << at_ready;
  EXPECT_EQ(Count(at_ready, "warning: line nowhere: cannot start: "), 1u) << at_ready;
  EXPECT_NE(manager.Messages()[static_cast<size_t>(ready)].text.find("STATUS="), std::string::npos);
  ASSERT_GE(manager.WaitFor("STATUS=1 of 2 lines up; down: nowhere (", static_cast<size_t>(ready)), 0)
      << gateway.Errors();

  // Pings from the main loop, half the watchdog's time apart.
  int ping = manager.WaitFor("WATCHDOG=1", static_cast<size_t>(ready));
  for (int i = 0; i < 3 && ping >= 0; ++i) ping = manager.WaitFor("WATCHDOG=1", static_cast<size_t>(ping) + 1);
  ASSERT_GE(ping, 0);
  std::vector<NotifySocket::Stamp> pings;
  for (const auto& m : manager.Messages()) {
    if (m.text == "WATCHDOG=1") pings.push_back(m.at);
  }
  for (size_t i = 1; i < pings.size(); ++i)
    EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(pings[i] - pings[i - 1]).count(),
              kWatchdogUs / 2 * 9 / 10);

  gateway.Signal(SIGHUP);
  const int reloading = manager.WaitFor("RELOADING=1", static_cast<size_t>(ping));
  ASSERT_GE(reloading, 0);
  EXPECT_NE(manager.Messages()[static_cast<size_t>(reloading)].text.find("MONOTONIC_USEC="), std::string::npos);
  const int ready_again = manager.WaitFor("READY=1", static_cast<size_t>(reloading));
  EXPECT_GE(ready_again, 0);

  gateway.Signal(SIGTERM);
  EXPECT_GE(manager.WaitFor("STOPPING=1", static_cast<size_t>(std::max(ready_again, reloading))), 0);
  EXPECT_EQ(gateway.Wait(30000), 0);
}

}  // namespace
