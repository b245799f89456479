// The web server in this test's own process, over raw loopback sockets and a channel of the
// test's making (each state a round number, padded so that events are large): the bound on event
// streams, a client that stops reading, and the Host check ahead of everything else.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Sockets.h"
#include "WebServer.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
// Upper bound, in milliseconds, for waits that normally end much sooner: each returns once its
// text, close or stream count appears, so the full time is spent mainly when something fails.
constexpr int kWaitMs = 20000;

// Answers a connected loopback socket that the caller must close, or INVALID_SOCKET when the
// connection fails. A `receive_buffer` of 0 keeps the system's default size.
Socket Connect(int port, int receive_buffer = 0) {
  const Socket s = socket(AF_INET, SOCK_STREAM, 0);
  // Set before connect, because TCP settles its window scaling in the handshake. A small buffer
  // makes the sender's side fill up sooner.
  if (receive_buffer > 0)
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive_buffer), sizeof receive_buffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    CloseSocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// One call to Send with no loop behind it: a partial count is reported as failure, not resumed.
bool SendAll(Socket fd, const std::string& text) {
  return Send(fd, text.data(), text.size()) == static_cast<long>(text.size());
}

// What arrives on `fd` within `ms`, until `until` appears in it or the connection ends; `ended`
// says whether it did (closed or reset).
std::string ReceiveText(Socket fd, int ms, const std::string& until = "", bool* ended = nullptr) {
  std::string text;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  if (ended) *ended = false;
  // An empty `until` has to be tested first, since find("") matches at once; with it the loop runs
  // to the end of the connection or the deadline. Bytes that follow `until` in the same read are
  // returned too, so the next call won't see them.
  while (until.empty() || text.find(until) == std::string::npos) {
    // Recomputed every round, so `ms` bounds the whole call and not the gap between two reads.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !WaitFor(fd, POLLIN, static_cast<int>(left))) break;
    char buffer[16384];
    const long n = Receive(fd, buffer, sizeof buffer);
    if (n <= 0) {
      // When the read would merely block, the connection is still open: the loop stops but `ended`
      // stays false.
      if (ended) *ended = n == 0 || !WouldBlock();  // closed or reset
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// The status code of an answer, 503 for "HTTP/1.1 503 ...", or -1 when there is no status line, as
// with an empty answer, so a comparison fails with a readable number.
int StatusOf(const std::string& answer) {
  std::smatch m;
  return std::regex_search(answer, m, std::regex(R"(^HTTP/1\.1 (\d{3}) )")) ? std::stoi(m[1]) : -1;
}

// A connection that asked for the event stream, with the answer's head in `head`.
Socket OpenStream(int port, std::string* head, int receive_buffer = 0) {
  const Socket fd = Connect(port, receive_buffer);
  // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns void.
  EXPECT_NE(fd, INVALID_SOCKET);
  EXPECT_TRUE(SendAll(fd, "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
  // With a null `head` nothing at all is read, which is how a test gets a client that stalls from
  // the first byte.
  if (head) *head = ReceiveText(fd, kWaitMs, "\r\n\r\n");
  return fd;
}

// The whole answer to `request`, sent on a connection of its own.
std::string Exchange(int port, const std::string& request) {
  const Socket fd = Connect(port);
  EXPECT_TRUE(SendAll(fd, request));
  // Reads until the server ends the connection, so `request` should carry "Connection: close"; a
  // connection left open would hold this call for the whole of kWaitMs.
  const std::string answer = ReceiveText(fd, kWaitMs);
  CloseSocket(fd);
  return answer;
}

// Holds one server and the state its callbacks use. A test sets `padding_` first, then calls
// Serve, then talks to `port_`.
class InProcess : public testing::Test {
 protected:
  void Serve(WebSettings settings) {
    // Port 0 lets the system pick a free port, so parallel runs don't collide; the number is known
    // only after Start.
    settings.listen = {"127.0.0.1", 0};
    // Each call numbers its state one higher, starting at 1, so a gap between the "scans" values a
    // client receives means a missed event.
    auto state = [this]() -> kalvera::Result<nlohmann::json> {
      return nlohmann::json{
          {"tags", nlohmann::json::array()}, {"scans", ++rounds_}, {"padding", std::string(padding_, '.')}};
    };
    // Records each write that gets through as "tag=value" and echoes it with status 200; the tests
    // compare this list to see which requests reached the channel.
    auto write = [this](const std::string& tag, const std::string& value) {
      std::lock_guard<std::mutex> guard(lock_);
      writes_.push_back(tag + "=" + value);
      return WriteResult{200, {{"tag", tag}, {"value", value}}};
    };
    server_ = std::make_unique<WebServer>(settings, state, write);
    const kalvera::Result<void> started = server_->Start();
    ASSERT_TRUE(started) << started.Error();
    port_ = server_->Port();
  }
  // Waits until the server has `n` event streams open; false when it does not within kWaitMs.
  bool StreamsBecome(size_t n) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (server_->EventStreams() != n && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Asks once more after the loop, so a count reached just at the deadline still passes.
    return server_->EventStreams() == n;
  }

  std::unique_ptr<WebServer> server_;
  int port_ = 0;
  std::atomic<int> rounds_{0};
  size_t padding_ = 0;
  // Guards `writes_`, which the write callback fills while the test may be reading it.
  std::mutex lock_;
  std::vector<std::string> writes_;
};

TEST_F(InProcess, PastTheBoundAStreamGets503WithRetryAfterAndEverythingElseIsServed) {
  WebSettings settings;
  settings.max_streams = 3;
  Serve(settings);
  std::vector<Socket> streams;
  for (int i = 0; i < 3; ++i) {
    std::string head;
    streams.push_back(OpenStream(port_, &head));
    EXPECT_EQ(StatusOf(head), 200) << head;
    EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos) << head;
  }
  // Data on all three streams shows that they are served at the same time, not just accepted.
  for (Socket fd : streams) EXPECT_NE(ReceiveText(fd, kWaitMs, "data: ").find("data: {"), std::string::npos);

  std::string head;
  CloseSocket(OpenStream(port_, &head));
  EXPECT_EQ(StatusOf(head), 503) << head;
  EXPECT_NE(head.find("Retry-After: 5\r\n"), std::string::npos) << head;
  // Sent while the three places are still taken: a plain request doesn't need one.
  const std::string state = Exchange(port_, "GET /api/state HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(state), 200) << state;

  // A stream that ends frees its place.
  CloseSocket(streams[0]);
  // The server notices the close in its own time. Connecting before the count has dropped to 2
  // could meet the bound again and get 503.
  ASSERT_TRUE(StreamsBecome(2));
  const Socket again = OpenStream(port_, &head);
  EXPECT_EQ(StatusOf(head), 200) << head;
  EXPECT_NE(ReceiveText(again, kWaitMs, "data: ").find("data: {"), std::string::npos);
  CloseSocket(again);
  // Starts at 1 because streams[0] was closed above; closing it twice could hit a descriptor that
  // has been reused.
  for (size_t i = 1; i < streams.size(); ++i) CloseSocket(streams[i]);
}

TEST_F(InProcess, AClientThatStopsReadingIsDroppedAndTheOthersMissNoEvent) {
  WebSettings settings;
  // A short interval, few events of allowed lag and 64 KiB of padding overrun the stalled client
  // quickly: at 20 ms there are up to 50 events a second, about 3200 KiB, against a requested
  // receive buffer of 4096 bytes.
  settings.event_interval_ms = 20;
  settings.max_behind = 4;
  padding_ = 64 * 1024;
  Serve(settings);
  const Socket stalled = OpenStream(port_, nullptr, 4096);  // never reads a byte
  std::string head;
  const Socket reader = OpenStream(port_, &head);
  ASSERT_EQ(StatusOf(head), 200) << head;
  // Lacks whatever arrived together with the head, so the first round seen need not be 1; the
  // check below compares neighbours only.
  std::string seen;
  std::atomic<bool> reading{true};
  // The reader has to be drained while the test waits, or it would fall behind as well. Slices of
  // 100 ms let the thread notice soon that `reading` has turned false.
  std::thread keep_reading([&] {
    while (reading) seen += ReceiveText(reader, 100);
  });
  EXPECT_TRUE(StreamsBecome(1)) << "the stalled client is dropped";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few more events to the reader
  reading = false;
  // `seen` belongs to the thread until this join; only then may the test read it.
  keep_reading.join();

  bool ended = false;
  // Reads off what was already buffered for the stalled client; the close or reset shows up only
  // after that.
  ReceiveText(stalled, kWaitMs, "", &ended);
  EXPECT_TRUE(ended) << "the stalled client's connection is closed";
  std::vector<int> rounds;
  const std::regex round(R"("scans":(\d+))");
  for (auto m = std::sregex_iterator(seen.begin(), seen.end(), round); m != std::sregex_iterator(); ++m) {
    rounds.push_back(std::stoi((*m)[1]));
  }
  // Without a minimum, the loop below would pass on an empty or very short list.
  ASSERT_GE(rounds.size(), 8u);
  for (size_t i = 1; i < rounds.size(); ++i) EXPECT_EQ(rounds[i], rounds[i - 1] + 1) << "event " << i;
  CloseSocket(stalled);
  CloseSocket(reader);
}

TEST_F(InProcess, ARequestThatNamesAnotherServerIsRefusedBeforeAnythingElse) {
  WebSettings settings;
  // Writes are switched on so that a refused one can only be the work of the request checks, not
  // of this setting.
  settings.writes.allowed = true;
  Serve(settings);
  const std::string own = "127.0.0.1:" + std::to_string(port_);
  // Same port as `own`, so the two differ in the host name alone.
  const std::string rebound = "attacker.example:" + std::to_string(port_);
  const std::string body = R"({"tag": "PARM1:0", "value": "350"})";
  // Origin and Host name the same server, so comparing one with the other finds nothing wrong; the
  // Host itself must be judged.
  auto write = [&](const std::string& host) {
    return "POST /api/write HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  };
  // `headers` is pasted in as it stands, so each header in it must end with its own "\r\n"; an
  // empty text gives a request without a Host.
  auto get = [](const std::string& path, const std::string& headers) {
    return "GET " + path + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n";
  };
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  // The oversized case sends its headers and no body, so the 421 has to come before any body is
  // read or its length judged. In the case of two Hosts the first one is acceptable, and the
  // request is still refused.
  const std::vector<Case> cases = {
      {"a write from the page of a name made to point here", write(rebound), 421},
      {"an announced body far over the limit",
       "POST /api/write HTTP/1.1\r\nHost: " + rebound +
           "\r\nContent-Type: application/json\r\nContent-Length: "
           "99999999\r\nConnection: close\r\n\r\n",
       421},
      {"the event stream", get("/api/events", "Host: " + rebound + "\r\n"), 421},
      {"the state", get("/api/state", "Host: " + rebound + "\r\n"), 421},
      {"no Host", get("/api/state", ""), 421},
      {"two Hosts", get("/api/state", "Host: " + own + "\r\nHost: " + rebound + "\r\n"), 421},
      {"a name that is not UTF-8", get("/api/state", "Host: \xff\xfe.example\r\n"), 421},
      {"its own page by a loopback name", get("/", "Host: localhost:" + std::to_string(port_) + "\r\n"), 200},
      {"a write from its own page", write(own), 200},
  };
  for (const Case& c : cases) {
    const std::string answer = Exchange(port_, c.request);
    EXPECT_EQ(StatusOf(answer), c.status) << c.what << ":\n" << answer;
    if (c.status == 421) {
      // Adding 4 skips the blank line that ends the head. With exceptions off, a body that isn't
      // JSON gives a discarded value, which fails is_object instead of throwing.
      const auto reply = nlohmann::json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false);
      EXPECT_TRUE(reply.is_object() && reply.contains("error")) << c.what << ":\n" << answer;
    }
  }
  std::lock_guard<std::mutex> guard(lock_);
  EXPECT_EQ(writes_, std::vector<std::string>{"PARM1:0=350"}) << "only the write from its own page arrived";
}

// Builds the server itself instead of calling Serve, because the page is added between
// construction and Start.
TEST_F(InProcess, APageAddedByAnotherPartIsServedBehindTheSameHostCheck) {
  WebSettings settings;
  settings.listen = {"127.0.0.1", 0};
  auto state = []() -> kalvera::Result<nlohmann::json> { return nlohmann::json{{"tags", nlohmann::json::array()}}; };
  auto write = [](const std::string&, const std::string&) { return WriteResult{}; };
  server_ = std::make_unique<WebServer>(settings, state, write);
  std::atomic<int> asked{0};
  server_->AddPage("/metrics", [&asked] {
    // Counts before it answers, so the first request served reads "up 1" and the counter tells how
    // often the page was asked.
    return ExtraPage{200, "text/plain; version=0.0.4", "up " + std::to_string(++asked) + "\n"};
  });
  const kalvera::Result<void> started = server_->Start();
  ASSERT_TRUE(started) << started.Error();
  const int port = server_->Port();
  const std::string own = Exchange(port, "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(own), 200) << own;
  EXPECT_NE(own.find("Content-Type: text/plain; version=0.0.4"), std::string::npos) << own;
  // Matching from the blank line on pins the start of the body, not just its presence somewhere in
  // the answer.
  EXPECT_NE(own.find("\r\n\r\nup 1\n"), std::string::npos) << own;
  const std::string rebound =
      Exchange(port, "GET /metrics HTTP/1.1\r\nHost: attacker.example\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(rebound), 421) << rebound;
  EXPECT_EQ(asked, 1) << "a refused request never reached the page";
}

}  // namespace
}  // namespace bench
