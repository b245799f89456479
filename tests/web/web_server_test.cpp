// The built kalvera-bench with --serve, polling its three simulated controllers, over HTTP: the
// page's files from the program itself, the state and its event stream, confirmed writes, the
// token, the pages allowed to write, a 4xx with a JSON reason for every bad request, and
// hundreds of event streams and stalled clients beside the other requests.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <map>
#include <regex>
#include <thread>

#include "ChildProcess.h"

namespace {

using testproc::ChildProcess;

// Limit in milliseconds both for the bench host to say that it serves and for it to end, after a
// stop signal or a start it refuses.
constexpr int kStartMs = 15000;
// The longest body a write request may have. The server's own message names 4096 as well, so a
// change of its limit has to be made here and in the expected texts.
constexpr size_t kMaxBody = 4096;
// The token test searches answers and the program's output for this text, so it must be one that
// would not turn up there by itself. Its "shorter" case sends the first three characters, which
// have to follow a change made here.
const std::string kToken = "Zq7-web-token";

// The bench host's command line with `args`.
std::vector<std::string> Bench(const std::vector<std::string>& args) {
  // The arguments go after whatever BenchCommand gives, so a command of several words keeps its
  // own words first.
  std::vector<std::string> command = testproc::BenchCommand(KALVERA_BENCH);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// The bench host serving on a port the system chose; Client() talks to it.
class WebView : public testing::Test {
 protected:
  // Port 0 lets the system pick a free port, and the one picked is read from the line the program
  // writes to its standard error, so no request can be made before that line has come. A failed
  // ASSERT ends only Serve, not the test that called it: port_ then stays 0 and the test's own
  // requests fail after it.
  void Serve(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--serve", "0"};
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_TRUE(bench_.Start("bench", Bench(args)));
    std::string line;
    ASSERT_TRUE(bench_.WaitForErrorLine("web view on http://127.0.0.1:", kStartMs, &line)) << bench_.Errors();
    std::smatch port;
    ASSERT_TRUE(std::regex_search(line, port, std::regex(R"(127\.0\.0\.1:(\d+)/)")));
    port_ = std::stoi(port[1]);
  }
  // Each call gives a new client with its own connection, so requests do not share one and a
  // client can be used on another thread. The read timeout turns a server that never answers into
  // a failed request after 30 seconds.
  httplib::Client Client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    return c;
  }
  // Without an answer the expectation fails and a null value is returned, so later failures in the
  // same test may only follow from this one.
  nlohmann::json State() {
    auto res = Client().Get("/api/state");
    EXPECT_TRUE(res && res->status == 200);
    return res ? nlohmann::json::parse(res->body) : nlohmann::json();
  }
  // The pointer leads into `state`, which must outlive its use. Tag(State(), ...) within one
  // expression is fine, since the temporary lives until that expression ends. The result is null
  // for an address that is not in the state, so callers that dereference it at once must name a
  // tag the simulation polls.
  static const nlohmann::json* Tag(const nlohmann::json& state, const std::string& address) {
    for (const auto& t : state["tags"]) {
      if (t["address"] == address) return &t;
    }
    return nullptr;
  }
  // Returns the answer as it came, since many callers want a refusal. Without `headers` the
  // request carries no Origin, as one from a script would, and so is not held up by the rule on
  // pages.
  httplib::Result Write(const std::string& body, httplib::Headers headers = {},
                        const std::string& type = "application/json") {
    return Client().Post("/api/write", headers, body, type.c_str());
  }

  ChildProcess bench_;
  int port_ = 0;
};

TEST_F(WebView, ServesThePageAndItsFilesFromTheProgram) {
  Serve();
  struct Case {
    const char* path;
    const char* type;
    const char* holds;
  };
  const Case cases[] = {
      {"/", "text/html", "/app.js"},
      {"/app.js", "text/javascript", "EventSource('/api/events')"},
      {"/style.css", "text/css", ".device"},
      {"/uPlot.iife.min.js", "text/javascript", "uPlot"},
      {"/uPlot.min.css", "text/css", ".uplot"},
  };
  for (const Case& c : cases) {
    auto res = Client().Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, 200) << c.path;
    // rfind with position 0 finds a match only at the very beginning, so a type followed by a
    // charset still passes.
    EXPECT_EQ(res->get_header_value("Content-Type").rfind(c.type, 0), 0u)
        << c.path << ": " << res->get_header_value("Content-Type");
    EXPECT_NE(res->body.find(c.holds), std::string::npos) << c.path;
    EXPECT_EQ(res->get_header_value("Content-Security-Policy").rfind("default-src 'self'", 0), 0u) << c.path;
  }
  // This path exists on the test machine's disk but not among the page's files, and it gets the
  // same JSON form of error as other bad requests.
  auto missing = Client().Get("/etc/passwd");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(nlohmann::json::parse(missing->body)["error"], "no such page");
}

TEST_F(WebView, StateAndEventStreamCarryEveryTagAndDevice) {
  Serve();
  const nlohmann::json state = State();
  EXPECT_EQ(state["channel"], "sim");
  EXPECT_EQ(state["commLink"], true);
  EXPECT_EQ(state["tags"].size(), 22u) << "seven tags of each of three devices and the channel's link";
  ASSERT_EQ(state["devices"].size(), 3u);
  for (const auto& d : state["devices"]) {
    // The default of 0 makes a missing counter fail the same check as one that never moved.
    EXPECT_GT(d["counters"].value("requests", 0), 0) << d.dump();
    EXPECT_TRUE(d["counters"].contains("timeouts")) << d.dump();
  }
  EXPECT_EQ(state["simulated"], true);
  // An address is made of the register, the device's slot and, after the colon, a number: "PV2:0"
  // is register PV in slot 2. DEVICELINK1: has nothing after its colon, and COMMLINK belongs to
  // the line as a whole, so its slot is null.
  EXPECT_EQ((*Tag(state, "PV2:0"))["slot"], 2);
  EXPECT_EQ((*Tag(state, "PV2:0"))["register"], "PV");
  EXPECT_EQ((*Tag(state, "PV2:0"))["decimals"], 0);
  EXPECT_EQ((*Tag(state, "Q_SUM3:0"))["register"], "Q_SUM");
  EXPECT_EQ((*Tag(state, "Q_SUM3:0"))["decimals"], 1) << "the accumulated flow comes in tenths";
  EXPECT_EQ((*Tag(state, "DEVICELINK1:"))["register"], "DEVICELINK");
  EXPECT_TRUE((*Tag(state, "COMMLINK"))["slot"].is_null());
  EXPECT_EQ(state["writes"], (nlohmann::json{{"allowed", false}, {"tokenRequired", false}}));

  // Two events of the stream, one interval apart, with the rounds moving on.
  std::string stream;
  std::vector<nlohmann::json> events;
  // The body arrives in pieces that need not match the events, so they are gathered in `stream`
  // and cut at the blank line that ends each event. The stream has no end of its own: returning
  // false after two events cancels the request, which is why `res` is not checked as a success.
  auto res = Client().Get("/api/events", [&](const char* data, size_t n) {
    stream.append(data, n);
    for (size_t end; (end = stream.find("\n\n")) != std::string::npos; stream.erase(0, end + 2)) {
      // `end` counts from the start of `stream` and "data: " is 6 long, so the JSON is end - 6
      // characters: for an event of 106 characters before its blank line, 100. A block that begins
      // with anything else is dropped.
      if (stream.rfind("data: ", 0) == 0) events.push_back(nlohmann::json::parse(stream.substr(6, end - 6)));
    }
    return events.size() < 2;
  });
  ASSERT_EQ(events.size(), 2u);
  // `scans` counts the polling rounds, so a higher number shows a new round and not the same state
  // sent twice.
  EXPECT_GT(events[1]["scans"].get<int>(), events[0]["scans"].get<int>());
  EXPECT_EQ(events[1]["tags"].size(), 22u);
}

TEST_F(WebView, HistoryHoldsTheLastMinutesOfEachValueTag) {
  Serve();
  // The history as soon as it holds two rounds, or as it is after 5 s.
  nlohmann::json h;
  // The loop has no condition of its own and ends by the break below. The last answer stays in
  // `h`, so a slow start fails on the number of samples and does not hang the test.
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);;) {
    auto res = Client().Get("/api/history");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    h = nlohmann::json::parse(res->body);
    if (h["times"].size() >= 2 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const size_t n = h["times"].size();
  EXPECT_GE(n, 2u);
  EXPECT_LT(h["times"][0].get<double>(), h["times"][n - 1].get<double>());
  // These are the state's 22 tags less the three device links and COMMLINK.
  EXPECT_EQ(h["values"].size(), 18u) << "six value tags of each of three devices; link states are left out";
  for (const auto& [tag, values] : h["values"].items()) {
    ASSERT_EQ(values.size(), n) << tag;
    // A null as the last value would mean that the newest round brought no usable value for this
    // tag.
    EXPECT_TRUE(values[n - 1].is_number()) << tag;
  }
}

TEST_F(WebView, ParameterWriteIsConfirmedByReadBack) {
  Serve({"--allow-writes"});
  auto res = Write(R"({"tag": "PARM2:0", "value": "350"})");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const auto body = nlohmann::json::parse(res->body);
  EXPECT_EQ(body["readBack"], "350") << res->body;
  EXPECT_EQ(body["tag"], "PARM2:0");
  // Nothing waits between the write's answer and this request, so the state must already hold the
  // new value when the write is answered.
  EXPECT_EQ((*Tag(State(), "PARM2:0"))["value"], 350);

  res = Write(R"({"tag": "PARM2:0", "value": 12.5})");  // a number; the driver rounds halves to even
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(nlohmann::json::parse(res->body)["readBack"], "12") << res->body;
  // 12.5 lies midway between 12 and 13, and rounding halves up would have given 13. The note must
  // name the value that was written, since it differs from the one sent.
  EXPECT_NE(nlohmann::json::parse(res->body).value("note", "").find("12"), std::string::npos) << res->body;
}

TEST_F(WebView, BadRequestsGet4xxWithAReasonAndChangeNothing) {
  Serve({"--allow-writes"});
  struct Case {
    const char* what;
    std::string body;
    std::string type;
    int status;
    const char* reason;
  };
  // The values sent differ from the starting 300, so a write that slipped through would show in
  // the check at the end. In the UTF-8 case 31 characters come before the byte \xff, which makes
  // it byte 32, and the closing quote and brace bring the length to 34.
  const std::vector<Case> cases = {
      {"unknown tag", R"({"tag": "PARM1:7", "value": "351"})", "application/json", 404, "not polled"},
      {"read-only tag", R"({"tag": "PV1:0", "value": "351"})", "application/json", 400, "read-only"},
      {"link tag", R"({"tag": "COMMLINK", "value": "0"})", "application/json", 400, "read-only"},
      {"not a register", R"({"tag": "XYZ1:0", "value": "351"})", "application/json", 400, "not a register"},
      {"value not a number", R"({"tag": "PARM1:0", "value": "35l"})", "application/json", 400, "not a decimal number"},
      {"value out of range", R"({"tag": "PARM1:0", "value": "70000"})", "application/json", 400,
       "outside the parameter's range"},
      {"value a Boolean", R"({"tag": "PARM1:0", "value": true})", "application/json", 400, "\"value\""},
      {"no value", R"({"tag": "PARM1:0"})", "application/json", 400, "\"value\""},
      {"no tag", R"({"value": "351"})", "application/json", 400, "\"tag\""},
      {"not JSON", "tag=PARM1:0&value=351", "application/json", 400, "not a JSON object"},
      {"JSON but no object", R"(["PARM1:0", 351])", "application/json", 400, "not a JSON object"},
      {"not UTF-8", "{\"tag\": \"PARM1:0\", \"value\": \"35\xff\"}", "application/json", 400,
       "not valid UTF-8 (byte 32 of 34)"},
      {"form post", "tag=PARM1:0&value=351", "application/x-www-form-urlencoded", 415, "Content-Type application/json"},
      {"a type that only begins with JSON's", R"({"tag": "PARM1:0", "value": "351"})", "application/jsonx", 415,
       "Content-Type application/json"},
      {"a megabyte", R"({"tag": "PARM1:0", "value": ")" + std::string(1 << 20, '3') + "\"}", "application/json", 413,
       "longer than 4096"},
  };
  for (const Case& c : cases) {
    auto res = Write(c.body, {}, c.type);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
    const auto body = nlohmann::json::parse(res->body, nullptr, false);
    EXPECT_NE(body.value("error", "").find(c.reason), std::string::npos) << c.what << ": " << res->body;
  }
  // A body of unknown length, sent in chunks: cut off at the same size. The server closes the
  // connection on the sender, which must not end this test program.
  std::signal(SIGPIPE, SIG_IGN);
  // The sender has 8 MiB to give, 128 chunks of 64 KiB, far more than the 4096 bytes allowed.
  // `sent` stays below that only if the connection is closed on it; a server that read everything
  // before refusing would let it reach the full size.
  size_t sent = 0;
  auto chunked = Client().Post(
      "/api/write",
      [&](size_t, httplib::DataSink& sink) {
        const std::string chunk(64 * 1024, '3');
        if (sent >= (8u << 20)) {
          sink.done();
          return true;
        }
        sent += chunk.size();
        // write returns false once the connection is gone, and that ends the request early.
        return sink.write(chunk.data(), chunk.size());
      },
      "application/json");
  if (chunked) {  // the server may also close the connection before the client has sent it all
    EXPECT_EQ(chunked->status, 413) << chunked->body;
  }
  EXPECT_LT(sent, 8u << 20) << "the server stopped reading";
  // The body is a valid write and only the Origin is wrong, so the 403 can come from nothing else.
  auto foreign = Write(R"({"tag": "PARM1:0", "value": "351"})", {{"Origin", "http://evil.example"}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403) << foreign->body;
  EXPECT_EQ((*Tag(State(), "PARM1:0"))["value"], 300) << "nothing was written";
}

TEST_F(WebView, WritesAreOffUnlessAllowed) {
  Serve({"--token", kToken});
  // The request without a token gets 403 too, not 401: while writes are off, a client is not asked
  // for a token that would not help it.
  for (const httplib::Headers& headers :
       {httplib::Headers{}, httplib::Headers{{"Authorization", "Bearer " + kToken}}}) {
    auto res = Write(R"({"tag": "PARM1:0", "value": "350"})", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << "the right token does not switch writes on: " << res->body;
    EXPECT_NE(res->body.find("--allow-writes"), std::string::npos) << res->body;
  }
  EXPECT_EQ((*Tag(State(), "PARM1:0"))["value"], 300);
}

TEST_F(WebView, OnlyItsOwnPageWrites) {
  Serve({"--allow-writes"});
  const std::string own = "127.0.0.1:" + std::to_string(port_);
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"a page of another site", {{"Origin", "http://evil.example"}}, 403},
      {"an origin that only begins with its own", {{"Origin", "http://" + own + "1"}}, 403},
      {"its own address on another port", {{"Origin", "http://127.0.0.1:" + std::to_string(port_ + 1)}}, 403},
      {"an opaque origin", {{"Origin", "null"}}, 403},
      {"a name made to point here, from its own page",
       {{"Host", "attacker.example:" + std::to_string(port_)},
        {"Origin", "http://attacker.example:" + std::to_string(port_)}},
       421},
  };
  for (const Case& c : cases) {
    auto res = Write(R"({"tag": "PARM1:0", "value": "351"})", c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
  }
  EXPECT_EQ((*Tag(State(), "PARM1:0"))["value"], 300) << "nothing was written";
  // The same write with the right Origin goes through, which shows that the refusals above came
  // from the headers and not from the body.
  auto own_page = Write(R"({"tag": "PARM1:0", "value": "351"})", {{"Origin", "http://" + own}});
  ASSERT_TRUE(own_page);
  EXPECT_EQ(own_page->status, 200) << own_page->body;
}

TEST_F(WebView, ABodyOf4096BytesIsReadAndOneByteMoreIsRefused) {
  Serve({"--allow-writes"});
  // A read-only tag: a body that is read is answered 400 with that reason, and nothing is written.
  auto body_of = [](size_t size) {
    std::string body = R"({"tag": "PV1:0", "value": "351"})";
    return body + std::string(size - body.size(), ' ');
  };
  // A plain body announces its length beforehand and a chunked one does not, so the server has to
  // count the latter as it arrives. Both must reach the same limit.
  for (const bool chunked : {false, true}) {
    for (const size_t size : {kMaxBody, kMaxBody + 1}) {
      const std::string body = body_of(size);
      size_t sent = 0;
      auto in_chunks = [&](size_t, httplib::DataSink& sink) {
        if (sent == body.size()) {
          sink.done();
          return true;
        }
        // 4096 bytes go as four chunks of 1000 and one of 96, with 97 in the last for one byte
        // more. `sent` moves on before the write, so the chunk begins at sent - n.
        const size_t n = std::min<size_t>(1000, body.size() - sent);
        sent += n;
        return sink.write(body.data() + sent - n, n);
      };
      auto res = chunked ? Client().Post("/api/write", in_chunks, "application/json") : Write(body);
      const std::string what = std::to_string(size) + (chunked ? " bytes in chunks" : " bytes");
      ASSERT_TRUE(res) << what;
      EXPECT_EQ(res->status, size == kMaxBody ? 400 : 413) << what << ": " << res->body;
      EXPECT_NE(res->body.find(size == kMaxBody ? "read-only" : "longer than 4096"), std::string::npos)
          << what << ": " << res->body;
    }
  }
}

TEST_F(WebView, TheTokenGuardsEveryWriteAndIsNeverShown) {
  Serve({"--allow-writes", "--token", kToken});
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"none", {}, 401},
      {"wrong", {{"Authorization", "Bearer " + kToken + "x"}}, 401},
      {"shorter", {{"Authorization", "Bearer Zq7"}}, 401},
      {"without its scheme", {{"Authorization", kToken}}, 401},
      {"right", {{"Authorization", "Bearer " + kToken}}, 200},
  };
  for (const Case& c : cases) {
    auto res = Write(R"({"tag": "PARM3:0", "value": "320"})", c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
    EXPECT_EQ(res->body.find(kToken), std::string::npos) << c.what;
  }
  EXPECT_EQ(State()["writes"]["tokenRequired"], true);
  // The program is stopped before its output is searched, so that what it writes on its way out is
  // searched as well.
  bench_.Signal(testproc::StopSignal());
  EXPECT_EQ(bench_.Wait(kStartMs), 0);
  EXPECT_EQ(bench_.Errors().find(kToken), std::string::npos);
  EXPECT_EQ(bench_.Output().find(kToken), std::string::npos);
}

// Opens a connection, asks for the event stream, reads a little and drops the connection hard
// (a reset), as a crashed browser does.
void DropAnEventStream(int port) {
  const int s = testproc::ConnectLoopback(port);
  ASSERT_GE(s, 0);
  // The Host line is needed, since the server answers only to its own names.
  const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(send(s, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  char buffer[256];
  // Bytes received show that the server has begun to answer, so the reset below meets an answer
  // under way.
  ASSERT_GT(recv(s, buffer, sizeof buffer, 0), 0);
  // Lingering switched on with a time of 0 makes close() send a reset at once instead of the
  // orderly end of a connection.
  const linger reset{1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(s);
}

TEST_F(WebView, BrowsersThatVanishDoNotEndTheBenchHost) {
  Serve();
  // Sending on a connection that was reset raises SIGPIPE on POSIX systems, which ends a process
  // that does not deal with it.
  for (int i = 0; i < 5; ++i) DropAnEventStream(port_);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the stream's next events meet the reset
  EXPECT_TRUE(bench_.Running()) << bench_.Errors();
  auto res = Client().Get("/api/state");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(WebView, StopsWhileABrowserStillListens) {
  Serve();
  // The receiver takes everything, so Get returns only when the stream ends from the other side.
  // The join below therefore also shows that the browser is let go.
  std::thread listener([this] { Client().Get("/api/events", [](const char*, size_t) { return true; }); });
  // Gives the listener time to connect, so that its stream is open when the stop signal comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  bench_.Signal(testproc::StopSignal());
  EXPECT_EQ(bench_.Wait(kStartMs), 0) << "an open event stream does not hold the bench host";
  listener.join();
}

// Lets this process (and the bench host it starts) open as many files as the system allows it.
void RaiseFileLimit() {
  // The soft limit may be raised up to the hard one without special rights. Call this before
  // Serve, because a child process takes over the limits in force when it is started. A failure is
  // not reported here; it would show in the connections that cannot be opened.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

// A connection that has asked for the event stream (or nothing, with `ask` false);
// `receive_buffer` > 0 makes its buffer small.
int AskForEvents(int port, int receive_buffer = 0, bool ask = true) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connect, because TCP settles the scale of its receive window during the handshake.
  // With a small buffer and a client that never reads, the server's sending backs up after little
  // data.
  if (receive_buffer > 0) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  // On failure the socket is closed and -1 returned; otherwise the caller owns the descriptor and
  // must close it. MSG_NOSIGNAL makes a broken connection an error of send instead of a signal.
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (ask && send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))) {
    close(s);
    return -1;
  }
  return s;
}

// Takes a copy, so sorting leaves the caller's order as it was. For an even count it gives the
// upper of the two middle values: of 40 latencies the 21st smallest.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Rounds per second between two states, by the bench host's own clock.
double RoundRate(const nlohmann::json& from, const nlohmann::json& to) {
  // The state's time is in milliseconds: 30 more scans over 3000 ms make 10 rounds a second. The
  // two states must be from different times, or this divides by zero.
  const double seconds = (to["time"].get<double>() - from["time"].get<double>()) / 1000.0;
  return (to["scans"].get<double>() - from["scans"].get<double>()) / seconds;
}

TEST_F(WebView, HundredsOfStreamsAndStalledClientsLeaveTheOtherRequestsServed) {
  RaiseFileLimit();
  Serve({"--allow-writes"});
  // Two states three seconds apart, taken before any load, give the round rate that the one under
  // load is set beside in the report.
  const nlohmann::json idle_from = State();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const nlohmann::json idle_to = State();

  // 50 clients that connect and say nothing, 50 that ask for the stream and never read, then
  // 200 that read all they get.
  std::vector<int> stalled, readers;
  for (int i = 0; i < 50; ++i) stalled.push_back(AskForEvents(port_, 0, false));
  for (int i = 0; i < 50; ++i) stalled.push_back(AskForEvents(port_, 4096));
  for (int i = 0; i < 200; ++i) readers.push_back(AskForEvents(port_));
  ASSERT_EQ(std::count(stalled.begin(), stalled.end(), -1) + std::count(readers.begin(), readers.end(), -1), 0);
  // While the thread below runs, it alone touches this map; the test reads it only after the join,
  // so no lock is needed.
  std::map<int, std::string> received;
  std::atomic<bool> reading{true};
  std::thread keep_reading([&] {
    std::vector<pollfd> waits;
    for (int fd : readers) waits.push_back({fd, POLLIN, 0});
    char buffer[65536];
    while (reading) {
      // The wait of at most 100 ms lets the loop notice soon that `reading` has become false, even
      // if nothing arrives.
      if (poll(waits.data(), waits.size(), 100) <= 0) continue;
      for (pollfd& w : waits) {
        // A hang-up or error also leads to recv, which takes what is still in the buffer and then
        // reports the end.
        if (!(w.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = recv(w.fd, buffer, sizeof buffer, 0);
        if (n > 0) received[w.fd].append(buffer, static_cast<size_t>(n));
        if (n <= 0) w.fd = -1;  // ended: poll skips it from now on
      }
    }
  });

  // Meanwhile the state, every quarter of a second for ten seconds, and a write.
  const nlohmann::json load_from = State();
  std::vector<double> latencies;
  for (int i = 0; i < 40; ++i) {
    // The time covers making the connection as well, since Client() opens a new one for each
    // request.
    const auto asked = std::chrono::steady_clock::now();
    auto res = Client().Get("/api/state");
    latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
    ASSERT_TRUE(res) << "the state did not answer under load";
    EXPECT_EQ(res->status, 200);
    if (i == 20) {
      auto write = Write(R"({"tag": "PARM2:0", "value": "333"})");
      ASSERT_TRUE(write);
      EXPECT_EQ(write->status, 200) << write->body;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  const nlohmann::json load_to = State();
  reading = false;
  keep_reading.join();

  int streams = 0, refused = 0;
  for (int fd : readers) {
    const std::string& got = received[fd];
    // Either outcome is accepted, as the test does not fix how many streams the server takes. A
    // reader beyond that number must be told so with a 503 and a time to try again; one that
    // received nothing at all fails the check for the 503.
    if (got.rfind("HTTP/1.1 200", 0) == 0) {
      ++streams;
      const std::regex event("data: \\{");
      // The streams were open for at least the ten seconds of requests above, so this asks for
      // about one event a second or more.
      EXPECT_GE(std::distance(std::sregex_iterator(got.begin(), got.end(), event), std::sregex_iterator()), 10)
          << "a stream gets every event";
    } else {
      ++refused;
      EXPECT_EQ(got.rfind("HTTP/1.1 503", 0), 0u) << got.substr(0, 200);
      EXPECT_NE(got.find("Retry-After: "), std::string::npos) << got.substr(0, 200);
    }
    close(fd);
  }
  // The stalled connections are held open until here, so they weigh on the server during the whole
  // measurement.
  for (int fd : stalled) close(fd);
  EXPECT_GT(streams, 0);
  EXPECT_GT(load_to["scans"].get<int>(), load_from["scans"].get<int>()) << "the poll goes on";
  EXPECT_TRUE(bench_.Running()) << bench_.Errors();
  // The times and rates are printed and not checked, as they depend on the machine; what is
  // checked is that every request was answered and that the rounds went on.
  std::cout << "with 50 silent clients, 50 that never read and 200 readers (" << streams << " streams, " << refused
            << " refused): /api/state answered in " << Median(latencies) << " ms (median), "
            << *std::max_element(latencies.begin(), latencies.end()) << " ms (longest) of " << latencies.size()
            << "; rounds per second " << RoundRate(idle_from, idle_to) << " alone, " << RoundRate(load_from, load_to)
            << " under load\n";
}

TEST_F(WebView, ASecondBenchHostOnItsPortIsRefused) {
  // Sharing the port would split the browsers' connections, and their writes, between two lines.
  Serve();
  ChildProcess second;
  const std::string at = "127.0.0.1:" + std::to_string(port_);
  ASSERT_TRUE(second.Start("second", Bench({"--serve", at})));
  // Status 1 is for a start that fails on the system's side, such as a port in use, while options
  // that are wrong in themselves end with 2, as the next test expects.
  EXPECT_EQ(second.Wait(kStartMs), 1) << second.Errors();
  EXPECT_NE(second.Errors().find("cannot listen on " + at), std::string::npos) << second.Errors();
  EXPECT_EQ(State()["channel"], "sim") << "the first one still serves";
}

TEST(WebViewOptions, BadServeOptionsEndWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Both IPv4's and IPv6's address for all interfaces need a token, and the first case shows that
  // this holds even with writes off. Port 0 would be free to use, so the refusal there is due to
  // the host alone.
  const std::vector<Case> cases = {
      {{"--serve", "0.0.0.0:0"}, "listening beyond this machine needs --token"},
      {{"--serve", "[::]:0", "--allow-writes"}, "listening beyond this machine needs --token"},
      {{"--serve", "80a"}, "--serve '80a'"},
      {{"--serve", "127.0.0.1:70000"}, "above 65535"},
  };
  for (const Case& c : cases) {
    ChildProcess bench;
    ASSERT_TRUE(bench.Start("bench", Bench(c.args)));
    EXPECT_EQ(bench.Wait(kStartMs), 2) << c.says;
    const std::string errors = bench.Errors();
    // Exactly one line break means the reason stands alone, with no usage text or second message
    // after it.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
  }
}

}  // namespace
