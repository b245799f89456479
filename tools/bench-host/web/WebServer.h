// The web view of one or more lines (the bench host's one channel, the gateway's lines): the
// page built into the program, a line's state as JSON (GET /api/state) and as a stream of
// Server-Sent Events (GET /api/events, one event per interval), the last minutes of every value
// tag for the trends (GET /api/history), each for the line named by ?line=NAME or else the
// first one, and parameter writes (POST /api/write {"line", "tag", "value"}) confirmed by
// read-back; "line" may be left out when there is one line only.
// Every error is a JSON object {"error": reason} with a 4xx or 5xx status. A request whose Host
// header does not name this server is refused first (421). Each line's state is read once per
// interval whoever listens; the event streams are served apart from the other requests, so
// that no number of them, nor clients that stop reading, keep those from being answered.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "EventHub.h"
#include "ListenAddress.h"
#include "ServerNames.h"
#include "Sockets.h"
#include "TrendHistory.h"
#include "WriteAccess.h"
#include "WriteResult.h"

namespace bench {

class HttpServer;

struct WebSettings {
  ListenAddress listen;
  std::vector<std::string> names;  // further names of this machine that requests may use (Host)
  WriteAccess writes;
  int event_interval_ms = 500;
  int history_ms = 5 * 60 * 1000;         // the trends' window, sampled every event interval
  size_t max_streams = 128;               // event streams at once; past them, 503
  size_t max_behind = 16;                 // events a stream may lag behind before it is dropped
  std::string program = "kalvera-bench";  // names the program in the page's heading
};

// The channel's current state as a JSON object, or the reason it cannot be read.
using StateFunction = std::function<kalvera::Result<nlohmann::json>()>;
// Carries out a write and answers when it is confirmed or judged failed.
using WriteFunction = std::function<WriteResult(const std::string& tag, const std::string& value)>;

// A line the view shows: its name (unique: ?line=NAME and a write's "line" name it), its state
// and its writes.
struct WebLine {
  std::string name;
  StateFunction state;
  WriteFunction write;
};

// A write request's body is at most this long, in bytes; a longer one is refused unread.
constexpr size_t kMaxWriteBody = 4096;

// A page that another part of the program serves on the web view's listener (the gateway's
// metrics): its status, content type and body, made for each request.
struct ExtraPage {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
};
using PageFunction = std::function<ExtraPage()>;

class WebServer {
 public:
  WebServer(WebSettings settings, std::vector<WebLine> lines);
  // One line, named "".
  WebServer(WebSettings settings, StateFunction state, WriteFunction write);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Answers GET `path` (an exact path such as "/metrics", without regular-expression
  // characters) with `page`, behind the same Host check as every other request. Before Start.
  void AddPage(const std::string& path, PageFunction page);
  // Binds the address and serves on a thread of its own.
  kalvera::Result<void> Start();
  // Serves one connected socket on the calling thread, without listening (for a fuzz target).
  void ServeConnection(Socket fd);
  // The port it listens on (the one the system chose for port 0).
  int Port() const { return port_; }
  // Event streams open now.
  size_t EventStreams() const { return streams_.Streams(); }
  // Ends the event streams and stops serving.
  void Stop();
  // Shows these lines from now on, in this order: a line kept by name keeps its trends; the
  // streams of a line that is gone are told so. Safe while serving.
  void SetLines(std::vector<WebLine> lines);

 private:
  using Line = std::shared_ptr<const WebLine>;
  void Route();
  void RouteWrite();
  void SampleLoop();
  kalvera::Result<nlohmann::json> StateWithWrites(const WebLine& line) const;
  // The line ?line= names, or the first; when there is none, the reason, and in `status` the
  // HTTP status it is answered with.
  kalvera::Result<Line> Requested(const std::string& name, bool named, int* status) const;
  std::shared_ptr<TrendHistory> HistoryOf(const std::string& name) const;
  std::vector<Line> CurrentLines() const;

  WebSettings settings_;
  ServerNames names_;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  std::thread sampler_;
  EventHub streams_;
  mutable std::mutex lines_lock_;  // guards what follows
  std::vector<Line> lines_;
  std::map<std::string, std::shared_ptr<TrendHistory>> histories_;  // by line name
  std::map<std::string, nlohmann::json> links_;                     // commLink as last sampled, by line
  std::atomic<bool> stopping_{false};
  int port_ = 0;
};

}  // namespace bench
