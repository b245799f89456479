// The bench host's web view: the page built into the program, the channel's state as JSON
// (GET /api/state) and as a stream of Server-Sent Events (GET /api/events, one event per
// interval), the last minutes of every value tag for the trends (GET /api/history), and
// parameter writes (POST /api/write {"tag", "value"}) confirmed by read-back.
// Every error is a JSON object {"error": reason} with a 4xx or 5xx status. A request whose Host
// header does not name this server is refused first (421). The state is read once per
// interval whoever listens; the event streams are served apart from the other requests, so
// that no number of them, nor clients that stop reading, keep those from being answered.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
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
  int history_ms = 5 * 60 * 1000;  // the trends' window, sampled every event interval
  size_t max_streams = 128;        // event streams at once; past them, 503
  size_t max_behind = 16;          // events a stream may lag behind before it is dropped
};

// The channel's current state as a JSON object; false with the reason.
using StateFunction = std::function<bool(nlohmann::json* state, std::string* error)>;
// Carries out a write and answers when it is confirmed or judged failed.
using WriteFunction = std::function<WriteResult(const std::string& tag, const std::string& value)>;

// A write request's body is at most this long, in bytes; a longer one is refused unread.
constexpr size_t kMaxWriteBody = 4096;

class WebServer {
 public:
  WebServer(WebSettings settings, StateFunction state, WriteFunction write);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds the address and serves on a thread of its own; false with the reason.
  bool Start(std::string* error);
  // Serves one connected socket on the calling thread, without listening (for a fuzz target).
  void ServeConnection(Socket fd);
  // The port it listens on (the one the system chose for port 0).
  int Port() const { return port_; }
  // Event streams open now.
  size_t EventStreams() const { return streams_.Streams(); }
  // Ends the event streams and stops serving.
  void Stop();

 private:
  void Route();
  void RouteWrite();
  void SampleLoop();
  nlohmann::json StateWithWrites(std::string* error) const;

  WebSettings settings_;
  StateFunction state_;
  WriteFunction write_;
  ServerNames names_;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  std::thread sampler_;
  TrendHistory history_;
  EventHub streams_;
  std::atomic<bool> stopping_{false};
  int port_ = 0;
};

}  // namespace bench
