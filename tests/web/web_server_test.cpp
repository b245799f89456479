// The built kalvera-bench with --serve, polling its three simulated controllers, over HTTP: the
// page's files from the program itself, the state and its event stream, confirmed writes, the
// token, and a 4xx with a JSON reason for every bad request.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <regex>

#include "ChildProcess.h"

namespace {

using testproc::ChildProcess;

constexpr int kStartMs = 15000;
const std::string kToken = "Zq7-web-token";

// The bench host serving on a port the system chose; Client() talks to it.
class WebView : public testing::Test {
 protected:
  void Serve(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {KALVERA_BENCH, "--serve", "0"};
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_TRUE(bench_.Start("bench", args));
    std::string line;
    ASSERT_TRUE(bench_.WaitForErrorLine("web view on http://127.0.0.1:", kStartMs, &line)) << bench_.Errors();
    std::smatch port;
    ASSERT_TRUE(std::regex_search(line, port, std::regex(R"(127\.0\.0\.1:(\d+)/)")));
    port_ = std::stoi(port[1]);
  }
  httplib::Client Client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    return c;
  }
  nlohmann::json State() {
    auto res = Client().Get("/api/state");
    EXPECT_TRUE(res && res->status == 200);
    return res ? nlohmann::json::parse(res->body) : nlohmann::json();
  }
  static const nlohmann::json* Tag(const nlohmann::json& state, const std::string& address) {
    for (const auto& t : state["tags"]) {
      if (t["address"] == address) return &t;
    }
    return nullptr;
  }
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
    EXPECT_EQ(res->get_header_value("Content-Type").rfind(c.type, 0), 0u)
        << c.path << ": " << res->get_header_value("Content-Type");
    EXPECT_NE(res->body.find(c.holds), std::string::npos) << c.path;
    EXPECT_EQ(res->get_header_value("Content-Security-Policy").rfind("default-src 'self'", 0), 0u) << c.path;
  }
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
    EXPECT_GT(d["counters"].value("requests", 0), 0) << d.dump();
    EXPECT_TRUE(d["counters"].contains("timeouts")) << d.dump();
  }
  EXPECT_EQ((*Tag(state, "PV2:0"))["slot"], 2);
  EXPECT_TRUE((*Tag(state, "COMMLINK"))["slot"].is_null());
  EXPECT_EQ(state["writes"], (nlohmann::json{{"allowed", false}, {"tokenRequired", false}}));

  // Two events of the stream, one interval apart, with the rounds moving on.
  std::string stream;
  std::vector<nlohmann::json> events;
  auto res = Client().Get("/api/events", [&](const char* data, size_t n) {
    stream.append(data, n);
    for (size_t end; (end = stream.find("\n\n")) != std::string::npos; stream.erase(0, end + 2)) {
      if (stream.rfind("data: ", 0) == 0) events.push_back(nlohmann::json::parse(stream.substr(6, end - 6)));
    }
    return events.size() < 2;
  });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_GT(events[1]["scans"].get<int>(), events[0]["scans"].get<int>());
  EXPECT_EQ(events[1]["tags"].size(), 22u);
}

TEST_F(WebView, HistoryHoldsTheLastMinutesOfEachValueTag) {
  Serve();
  // The history as soon as it holds two rounds, or as it is after 5 s.
  nlohmann::json h;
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
  EXPECT_EQ(h["values"].size(), 18u) << "six value tags of each of three devices; link states are left out";
  for (const auto& [tag, values] : h["values"].items()) {
    ASSERT_EQ(values.size(), n) << tag;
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
  EXPECT_EQ((*Tag(State(), "PARM2:0"))["value"], 350);

  res = Write(R"({"tag": "PARM2:0", "value": 12.5})");  // a number; the driver rounds halves to even
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(nlohmann::json::parse(res->body)["readBack"], "12") << res->body;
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
      {"form post", "tag=PARM1:0&value=351", "application/x-www-form-urlencoded", 415, "Content-Type application/json"},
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
        return sink.write(chunk.data(), chunk.size());
      },
      "application/json");
  if (chunked) {  // the server may also close the connection before the client has sent it all
    EXPECT_EQ(chunked->status, 413) << chunked->body;
  }
  EXPECT_LT(sent, 8u << 20) << "the server stopped reading";
  auto foreign = Write(R"({"tag": "PARM1:0", "value": "351"})", {{"Origin", "http://evil.example"}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403) << foreign->body;
  EXPECT_EQ((*Tag(State(), "PARM1:0"))["value"], 300) << "nothing was written";
}

TEST_F(WebView, WritesAreOffUnlessAllowed) {
  Serve();
  auto res = Write(R"({"tag": "PARM1:0", "value": "350"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_NE(res->body.find("--allow-writes"), std::string::npos) << res->body;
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
  bench_.Signal(SIGTERM);
  EXPECT_EQ(bench_.Wait(kStartMs), 0);
  EXPECT_EQ(bench_.Errors().find(kToken), std::string::npos);
  EXPECT_EQ(bench_.Output().find(kToken), std::string::npos);
}

// Opens a connection, asks for the event stream, reads a little and drops the connection hard
// (a reset), as a crashed browser does.
void DropAnEventStream(int port) {
  const int s = testproc::ConnectLoopback(port);
  ASSERT_GE(s, 0);
  const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(send(s, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  char buffer[256];
  ASSERT_GT(recv(s, buffer, sizeof buffer, 0), 0);
  const linger reset{1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(s);
}

TEST_F(WebView, BrowsersThatVanishDoNotEndTheBenchHost) {
  Serve();
  for (int i = 0; i < 5; ++i) DropAnEventStream(port_);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the stream's next events meet the reset
  EXPECT_TRUE(bench_.Running()) << bench_.Errors();
  auto res = Client().Get("/api/state");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(WebView, StopsWhileABrowserStillListens) {
  Serve();
  std::thread listener([this] { Client().Get("/api/events", [](const char*, size_t) { return true; }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  bench_.Signal(SIGTERM);
  EXPECT_EQ(bench_.Wait(kStartMs), 0) << "an open event stream does not hold the bench host";
  listener.join();
}

TEST(WebViewOptions, BadServeOptionsEndWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"--serve", "0.0.0.0:0"}, "listening beyond this machine needs --token"},
      {{"--serve", "[::]:0", "--allow-writes"}, "listening beyond this machine needs --token"},
      {{"--serve", "80a"}, "--serve '80a'"},
      {{"--serve", "127.0.0.1:70000"}, "above 65535"},
  };
  for (const Case& c : cases) {
    ChildProcess bench;
    std::vector<std::string> args = {KALVERA_BENCH};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(bench.Start("bench", args));
    EXPECT_EQ(bench.Wait(kStartMs), 2) << c.says;
    const std::string errors = bench.Errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
  }
}

}  // namespace
