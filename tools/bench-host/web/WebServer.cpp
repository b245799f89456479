/*
 * Serves the state of one or more lines over HTTP as JSON, trend history and event streams, and
 * passes writes on to them. A sampler thread reads the lines once per interval and feeds their
 * histories, link entries and event topics, while /api/state reads a line afresh. lines_,
 * histories_ and links_ are guarded by lines_lock_ and replaced together by SetLines. Handlers and
 * sampler work on copied shared pointers, so a replaced line lives until its last user is done.
 * Start brings up the streams and the idle watch before it listens, and Stop ends the sampler
 * first.
 */
#include "WebServer.h"

#include <httplib.h>
#include <utf8cpp/utf8.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "HttpServer.h"
#include "JsonText.h"
#include "WebAssets.h"

namespace bench {

namespace {

// Threads serving requests; event streams (EventHub) and connections waiting for their next
// request (IdleConnections) are watched apart and hold none of them.
constexpr size_t kServerThreads = 16;
// Connections the listening socket holds until they are accepted.
constexpr int kBacklog = 256;
// How often the sampler looks whether the server is stopping, ms.
constexpr int kStopCheckMs = 50;
// How long a client refused an event stream (all are taken) is asked to wait, s.
constexpr int kStreamRetrySeconds = 5;

void SendJson(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(JsonText(body), "application/json");
}

int64_t UnixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string TooLong() { return "the body is longer than " + std::to_string(kMaxWriteBody) + " bytes"; }

// A write request's body: {"line": text (may be left out), "tag": text, "value": text or number}.
struct WriteBody {
  std::optional<std::string> line;
  std::string tag;
  std::string value;
};

kalvera::Result<WriteBody> ParseWriteBody(const std::string& body) {
  if (const auto bad = utf8::find_invalid(body.begin(), body.end()); bad != body.end()) {
    // The offset counts from 0 and the message from 1, so a bad first byte in a body of 12 is
    // reported as byte 1 of 12.
    return Unexpected("the body is not valid UTF-8 (byte " + std::to_string(bad - body.begin() + 1) + " of " +
                      std::to_string(body.size()) + ")");
  }
  // With exceptions turned off, broken JSON comes back as a discarded value instead of a throw.
  const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return Unexpected("the body is not a JSON object");
  }
  const auto l = doc.find("line");
  const auto t = doc.find("tag");
  const auto v = doc.find("value");
  if (l != doc.end() && !l->is_string()) {
    return Unexpected("\"line\" must be the name of a line");
  }
  if (t == doc.end() || !t->is_string() || t->get<std::string>().empty()) {
    return Unexpected("\"tag\" must be a tag address, e.g. \"PARM1:0\"");
  }
  if (v == doc.end() || !(v->is_string() || v->is_number())) {
    return Unexpected("\"value\" must be a number or its decimal text");
  }
  WriteBody parsed;
  if (l != doc.end()) parsed.line = l->get<std::string>();
  parsed.tag = t->get<std::string>();
  // A number is turned back into text, so the line's write function gets one type either way. An
  // empty string counts as a value and is passed on.
  parsed.value = v->is_string() ? v->get<std::string>() : JsonText(*v);
  return parsed;
}

// "north, south", in the order shown.
template <class Lines>
std::string NamesOf(const Lines& lines) {
  std::string names;
  for (const auto& line : lines) names += (names.empty() ? "" : ", ") + line->name;
  return names;
}

}  // namespace

// names_ and streams_ are built from the member settings_, since the parameter has been moved from
// by then; settings_ therefore has to be declared ahead of them.
WebServer::WebServer(WebSettings settings, std::vector<WebLine> lines)
    : settings_(std::move(settings)),
      names_(settings_.listen, settings_.names),
      server_(std::make_unique<HttpServer>(kServerThreads)),
      streams_(settings_.max_streams, settings_.max_behind) {
  SetLines(std::move(lines));
  Route();
}

// A single line gets the empty name, and requests that name no line reach it as the first one.
WebServer::WebServer(WebSettings settings, StateFunction state, WriteFunction write)
    : WebServer(std::move(settings), std::vector<WebLine>{{"", std::move(state), std::move(write)}}) {}

WebServer::~WebServer() { Stop(); }

// History and last known link are carried over by name, so a line that stays keeps its trends and
// one that is left out loses them. The new maps are filled aside because the old ones are still
// searched during the loop.
void WebServer::SetLines(std::vector<WebLine> lines) {
  std::lock_guard<std::mutex> guard(lines_lock_);
  std::map<std::string, std::shared_ptr<TrendHistory>> histories;
  std::map<std::string, nlohmann::json> links;
  lines_.clear();
  for (WebLine& line : lines) {
    const auto kept = histories_.find(line.name);
    histories[line.name] =
        kept != histories_.end() ? kept->second : std::make_shared<TrendHistory>(settings_.history_ms);
    const auto link = links_.find(line.name);
    links[line.name] = link != links_.end() ? link->second : nlohmann::json();
    // The move empties line, so both maps have to take its name before this.
    lines_.push_back(std::make_shared<const WebLine>(std::move(line)));
  }
  histories_ = std::move(histories);
  links_ = std::move(links);
}

// Returns a copy, so that callers run a line's own functions without holding lines_lock_.
std::vector<WebServer::Line> WebServer::CurrentLines() const {
  std::lock_guard<std::mutex> guard(lines_lock_);
  return lines_;
}

kalvera::Result<WebServer::Line> WebServer::Requested(const std::string& name, bool named, int* status) const {
  const std::vector<Line> lines = CurrentLines();
  if (lines.empty()) {
    *status = 503;
    return Unexpected("no line is served");
  }
  // Only a missing name picks the first line. An empty name that was given is looked up like any
  // other.
  if (!named) return lines.front();
  for (const Line& line : lines) {
    if (line->name == name) return line;
  }
  *status = 404;
  return Unexpected("no line is named '" + name + "' (lines: " + NamesOf(lines) + ")");
}

// Null when SetLines has removed the line since the caller looked it up; otherwise the returned
// pointer keeps the history alive even if the line goes away meanwhile.
std::shared_ptr<TrendHistory> WebServer::HistoryOf(const std::string& name) const {
  std::lock_guard<std::mutex> guard(lines_lock_);
  const auto at = histories_.find(name);
  return at == histories_.end() ? nullptr : at->second;
}

// line.state() is called without a lock, from the sampler thread and from request threads,
// possibly at the same time, so it has to bear concurrent calls.
kalvera::Result<nlohmann::json> WebServer::StateWithWrites(const WebLine& line) const {
  kalvera::Result<nlohmann::json> read = line.state();
  if (!read) return read;
  nlohmann::json& state = *read;
  state["writes"] = {{"allowed", settings_.writes.allowed}, {"tokenRequired", !settings_.writes.token.empty()}};
  state["howToAllowWrites"] = settings_.writes.how_to_allow;
  state["program"] = settings_.program;
  state["time"] = UnixMs();
  state["line"] = line.name;
  nlohmann::json lines = nlohmann::json::array();
  {
    std::lock_guard<std::mutex> guard(lines_lock_);
    // at() finds each name because SetLines replaces lines_ and links_ under the same lock. The
    // link comes from the line's last successful sample and is null before the first, so listing
    // the lines reads none of the others.
    for (const Line& l : lines_) lines.push_back({{"name", l->name}, {"commLink", links_.at(l->name)}});
  }
  state["lines"] = std::move(lines);
  return read;
}

void WebServer::Route() {
  HttpServer& s = *server_;
  s.set_payload_max_length(kMaxWriteBody);
  // The page loads nothing from elsewhere, and no other site may frame it.
  s.set_default_headers(
      {{"Content-Security-Policy", "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"},
       {"X-Content-Type-Options", "nosniff"},
       {"Cache-Control", "no-store"}});
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // The library also comes here for errors the handlers answered themselves; those have a body
    // with their own reason, which is kept.
    if (res.body.empty()) {
      const std::string reason = res.status == 413   ? TooLong()
                                 : res.status == 404 ? "no such page"
                                 : res.status == 405 ? "method not allowed here"
                                                     : "bad request (HTTP " + std::to_string(res.status) + ")";
      SendJson(res, res.status, {{"error", reason}});
    }
  });
  // Before anything else: a request that does not name this server in its Host header.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    // Two Host headers are refused even when the first would do, because get_header_value returns
    // just one of them.
    if (req.get_header_value_count("Host") == 1 && names_.Accepts(host))
      return httplib::Server::HandlerResponse::Unhandled;
    // The request may have a body, which nobody has read at this point. If the connection were
    // kept, those bytes would be taken for the next request.
    CloseAfterAnswer(res);
    SendJson(res, 421,
             {{"error", host.empty() ? "a request names this server in its Host header"
                                     : "this server does not answer to the name '" + host +
                                           "' (the request's Host header): open it by its own address, or name "
                                           "it with --serve-name"}});
    return httplib::Server::HandlerResponse::Handled;
  });

  // The table ends at the entry whose path is null. The handlers keep the pointer to their entry,
  // so the table has to outlive the server.
  for (const WebAsset* a = kWebAssets; a->path != nullptr; ++a) {
    s.Get(a->path, [a](const httplib::Request&, httplib::Response& res) {
      res.set_content(reinterpret_cast<const char*>(a->data), a->size, a->content_type);
    });
  }

  s.Get("/api/state", [this](const httplib::Request& req, httplib::Response& res) {
    int status = 0;
    const kalvera::Result<Line> line = Requested(req.get_param_value("line"), req.has_param("line"), &status);
    if (!line) return SendJson(res, status, {{"error", line.Error()}});
    const kalvera::Result<nlohmann::json> state = StateWithWrites(**line);
    if (!state) return SendJson(res, 503, {{"error", state.Error()}});
    SendJson(res, 200, *state);
  });

  s.Get("/api/history", [this](const httplib::Request& req, httplib::Response& res) {
    int status = 0;
    const kalvera::Result<Line> line = Requested(req.get_param_value("line"), req.has_param("line"), &status);
    if (!line) return SendJson(res, status, {{"error", line.Error()}});
    const std::shared_ptr<TrendHistory> history = HistoryOf((*line)->name);
    // Requested and HistoryOf each take the lock for themselves, so the line can vanish between
    // the two calls.
    if (!history) return SendJson(res, 404, {{"error", "the line is gone"}});
    SendJson(res, 200, history->Json());
  });

  // The answer's head goes out here; the stream's events come from the hub.
  s.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
    int status = 0;
    const kalvera::Result<Line> line = Requested(req.get_param_value("line"), req.has_param("line"), &status);
    if (!line) return SendJson(res, status, {{"error", line.Error()}});
    // The place is taken before the head goes out, since a 503 could not be sent after it. From
    // here on the place must end up either with Adopt or with Unreserve, or it would stay taken
    // for good.
    if (!streams_.Reserve()) {
      res.set_header("Retry-After", std::to_string(kStreamRetrySeconds));
      return SendJson(res, 503,
                      {{"error", "the web view serves " + std::to_string(settings_.max_streams) +
                                     " event streams at once, and all are taken; try again later"}});
    }
    // The provider and the releaser are separate callbacks, and this shared flag tells the second
    // whether the first ran. Without it a stream already handed over would have its place given up
    // twice.
    auto handed = std::make_shared<bool>(false);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, handed, topic = (*line)->name](size_t, httplib::DataSink&) {
          *handed = true;
          // This only records the handover: HttpServer::Serve passes the socket to Adopt after the
          // library is done with the request. Returning false ends the library's calls to the
          // provider, and the muted stream keeps anything it still writes off the socket.
          HandOverConnection([this, topic](Socket fd) { streams_.Adopt(fd, topic); });
          return false;
        },
        [this, handed](bool) {
          if (!*handed) streams_.Unreserve();  // the head was never written
        });
  });

  RouteWrite();
}

void WebServer::RouteWrite() {
  // The body is read here, a piece at a time, so that one sent in chunks is cut off at the same
  // size as one that announces its length. A refused request's body is left unread.
  server_->Post("/api/write", [this](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& read) {
    const WriteRequestHeaders headers{req.get_header_value("Authorization"), req.get_header_value("Content-Type"),
                                      req.get_header_value("Origin"), req.get_header_value("Host")};
    int refused = 0;
    // Access is settled from the headers alone, so a refused client never gets its body read into
    // memory.
    if (const kalvera::Result<void> access = CheckWriteAccess(settings_.writes, headers, &refused); !access) {
      CloseAfterAnswer(res);
      return SendJson(res, refused, {{"error", access.Error()}});
    }
    const std::string length = req.get_header_value("Content-Length");
    const bool chunked = req.has_header("Transfer-Encoding");
    // The end of the body must be beyond doubt, as the next request starts there. Two
    // Content-Length headers, a length beside Transfer-Encoding and a text such as "+5" are all
    // refused.
    if (req.get_header_value_count("Content-Length") > 1 || (chunked && !length.empty()) ||
        (!length.empty() && !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; }))) {
      CloseAfterAnswer(res);
      return SendJson(res, 400, {{"error", "the body's length is not one decimal Content-Length"}});
    }
    // More than 9 digits are refused unconverted, so leading zeros do not help a long one. A
    // missing length converts to 0 and passes, which leaves a chunked body to the count kept while
    // reading.
    if (length.size() > 9 || std::strtoull(length.c_str(), nullptr, 10) > kMaxWriteBody) {
      CloseAfterAnswer(res);
      return SendJson(res, 413, {{"error", TooLong()}});
    }
    std::string body;
    bool too_long = false;
    const bool whole = read([&](const char* data, size_t n) {
      // The size is tested before the piece is added, so body never grows past kMaxWriteBody;
      // returning false makes the reader stop.
      too_long = body.size() + n > kMaxWriteBody;
      if (!too_long) body.append(data, n);
      return !too_long;
    });
    if (too_long || !whole) {
      CloseAfterAnswer(res);
      return SendJson(res, too_long ? 413 : 400, {{"error", too_long ? TooLong() : "the body could not be read"}});
    }
    const kalvera::Result<WriteBody> write = ParseWriteBody(body);
    // The body has been read to its end by now, so this refusal and the later ones can leave the
    // connection open for another request.
    if (!write) return SendJson(res, 400, {{"error", write.Error()}});
    const std::optional<std::string>& name = write->line;
    const std::vector<Line> lines = CurrentLines();
    // Requested would take the first line for a request that names none. That suits a read, but a
    // write could then land on a line the client did not mean.
    if (!name && lines.size() > 1)
      return SendJson(res, 400, {{"error", "name the line of the write: \"line\" is one of " + NamesOf(lines)}});
    int status = 0;
    const kalvera::Result<Line> line = Requested(name.value_or(""), name.has_value(), &status);
    if (!line) return SendJson(res, status, {{"error", line.Error()}});
    WriteResult result = (*line)->write(write->tag, write->value);
    if (name) result.body["line"] = *name;
    SendJson(res, result.status, result.body);
  });
}

// The library searches its routes without a lock, so pages are to be added before Start. The page
// function runs on the worker threads and may be called by several at once.
void WebServer::AddPage(const std::string& path, PageFunction page) {
  server_->Get(path, [page = std::move(page)](const httplib::Request&, httplib::Response& res) {
    const ExtraPage answer = page();
    res.status = answer.status;
    res.set_content(answer.body, answer.content_type);
  });
}

kalvera::Result<void> WebServer::Start() {
  if (const kalvera::Result<void> started = StartSockets(); !started) return started;
  const ListenAddress& at = settings_.listen;
  if (at.port == 0) {
    // The library returns the port the system chose, or -1 when binding failed.
    port_ = server_->bind_to_any_port(at.host);
  } else if (server_->bind_to_port(at.host, at.port)) {
    port_ = at.port;
  }
  if (port_ <= 0) {
    return Unexpected("cannot listen on " + at.host + ":" + std::to_string(at.port) +
                      " (address in use or not of this machine)");
  }
  // The hub and the idle watch run before the first connection is accepted, so that a stream finds
  // its thread and a worker can park a quiet connection instead of waiting on it.
  if (kalvera::Result<void> streams = streams_.Start(); !streams) return streams;
  if (kalvera::Result<void> idle = server_->StartIdleWatch(); !idle) return idle;
  server_->WidenBacklog(kBacklog);
  thread_ = server_->ListenInBackground();
  sampler_ = std::thread([this] { SampleLoop(); });
  return {};
}

void WebServer::ServeConnection(Socket fd) { server_->ServeConnection(fd); }

// Each line's state once per interval, whoever listens: into its trends' history and to its
// streams. The streams of a line that is no longer shown are told so once.
void WebServer::SampleLoop() {
  std::vector<std::string> sampled;
  while (!stopping_) {
    std::vector<std::string> names;
    for (const Line& line : CurrentLines()) {
      // The name is noted before the read, so a line whose read fails still counts as served and
      // is not also reported as gone.
      names.push_back(line->name);
      kalvera::Result<nlohmann::json> read = StateWithWrites(*line);
      if (!read) {
        streams_.Publish(line->name,
                         "event: failure\ndata: " + JsonText(nlohmann::json{{"error", read.Error()}}) + "\n\n");
        continue;
      }
      const nlohmann::json& state = *read;
      // SetLines may have dropped the line since the list was copied, so its history and its link
      // are looked up again and skipped when they are gone.
      if (const std::shared_ptr<TrendHistory> history = HistoryOf(line->name))
        history->Add(state["time"].get<int64_t>(), state);
      {
        std::lock_guard<std::mutex> guard(lines_lock_);
        if (const auto link = links_.find(line->name); link != links_.end()) link->second = state["commLink"];
      }
      streams_.Publish(line->name, "data: " + JsonText(state) + "\n\n");
    }
    for (const std::string& name : sampled) {
      if (std::find(names.begin(), names.end(), name) != names.end()) continue;
      const std::string gone = "line " + name + " is no longer served";
      streams_.Publish(name, "event: failure\ndata: " + JsonText(nlohmann::json{{"error", gone}}) + "\n\n");
    }
    sampled = std::move(names);
    // The wait goes in steps of kStopCheckMs, so Stop is noticed within about one step. The
    // interval is rounded up to whole steps: 120 ms takes three sleeps, 150 ms in all. The time
    // spent sampling comes on top.
    for (int waited = 0; waited < settings_.event_interval_ms && !stopping_; waited += kStopCheckMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckMs));
    }
  }
}

void WebServer::Stop() {
  // The sampler is joined first, so nothing is published to a hub that has stopped. The idle watch
  // ends before the server because it hands connections to the worker pool, which the library
  // destroys when its listening loop returns.
  stopping_ = true;
  if (sampler_.joinable()) sampler_.join();
  streams_.Stop();
  server_->StopIdleWatch();
  // There is no thread to join when Start failed early or was not called, nor on a second Stop,
  // such as the destructor's after an explicit one.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

}  // namespace bench
