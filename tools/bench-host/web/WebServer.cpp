#include "WebServer.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>

#include "JsonText.h"
#include "WebAssets.h"

namespace bench {

namespace {

// Threads serving requests; each open event stream keeps one.
constexpr size_t kServerThreads = 16;
// How often an event stream looks whether the server is stopping, ms.
constexpr int kStopCheckMs = 50;

void SendJson(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(JsonText(body), "application/json");
}

// The write request's {"tag": text, "value": text or number}; false with the reason.
bool ParseWriteBody(const std::string& body, std::string* tag, std::string* value, std::string* error) {
  const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    *error = "the body is not a JSON object";
    return false;
  }
  const auto t = doc.find("tag");
  const auto v = doc.find("value");
  if (t == doc.end() || !t->is_string() || t->get<std::string>().empty()) {
    *error = "\"tag\" must be a tag address, e.g. \"PARM1:0\"";
    return false;
  }
  if (v == doc.end() || !(v->is_string() || v->is_number())) {
    *error = "\"value\" must be a number or its decimal text";
    return false;
  }
  *tag = t->get<std::string>();
  *value = v->is_string() ? v->get<std::string>() : JsonText(*v);
  return true;
}

}  // namespace

WebServer::WebServer(WebSettings settings, StateFunction state, WriteFunction write)
    : settings_(std::move(settings)),
      state_(std::move(state)),
      write_(std::move(write)),
      server_(std::make_unique<httplib::Server>()),
      history_(settings_.history_ms) {}

WebServer::~WebServer() { Stop(); }

nlohmann::json WebServer::StateWithWrites(std::string* error) const {
  nlohmann::json state;
  if (!state_(&state, error)) return nullptr;
  state["writes"] = {{"allowed", settings_.writes.allowed}, {"tokenRequired", !settings_.writes.token.empty()}};
  state["time"] =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return state;
}

void WebServer::Route() {
  httplib::Server& s = *server_;
  s.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  s.set_payload_max_length(kMaxWriteBody);
  // The page loads nothing from elsewhere, and no other site may frame it.
  s.set_default_headers(
      {{"Content-Security-Policy", "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"},
       {"X-Content-Type-Options", "nosniff"},
       {"Cache-Control", "no-store"}});
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      const std::string reason = res.status == 413
                                     ? "the body is longer than " + std::to_string(kMaxWriteBody) + " bytes"
                                 : res.status == 404 ? "no such page"
                                 : res.status == 405 ? "method not allowed here"
                                                     : "bad request (HTTP " + std::to_string(res.status) + ")";
      SendJson(res, res.status, {{"error", reason}});
    }
  });

  for (const WebAsset* a = kWebAssets; a->path != nullptr; ++a) {
    s.Get(a->path, [a](const httplib::Request&, httplib::Response& res) {
      res.set_content(reinterpret_cast<const char*>(a->data), a->size, a->content_type);
    });
  }

  s.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
    std::string error;
    const nlohmann::json state = StateWithWrites(&error);
    if (state.is_null()) return SendJson(res, 503, {{"error", error}});
    SendJson(res, 200, state);
  });

  s.Get("/api/history",
        [this](const httplib::Request&, httplib::Response& res) { SendJson(res, 200, history_.Json()); });

  s.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [this](size_t, httplib::DataSink& sink) {
      if (stopping_) return false;
      std::string error;
      const nlohmann::json state = StateWithWrites(&error);
      const std::string event = state.is_null()
                                    ? "event: failure\ndata: " + JsonText(nlohmann::json{{"error", error}}) + "\n\n"
                                    : "data: " + JsonText(state) + "\n\n";
      if (!sink.write(event.data(), event.size())) return false;
      for (int waited = 0; waited < settings_.event_interval_ms && !stopping_; waited += kStopCheckMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckMs));
      }
      return !stopping_;
    });
  });

  // The body is read here, a piece at a time, so that one sent in chunks is cut off at the same
  // size as one that announces its length.
  s.Post("/api/write", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    std::string error;
    const WriteRequestHeaders headers{req.get_header_value("Authorization"), req.get_header_value("Content-Type"),
                                      req.get_header_value("Origin"), req.get_header_value("Host")};
    if (const int status = CheckWriteAccess(settings_.writes, headers, &error)) {
      res.set_header("Connection", "close");  // the body stays unread
      return SendJson(res, status, {{"error", error}});
    }
    std::string body;
    bool too_long = false;
    const bool whole = read([&](const char* data, size_t n) {
      too_long = body.size() + n > kMaxWriteBody;
      if (!too_long) body.append(data, n);
      return !too_long;
    });
    // The server refuses an announced length over the limit before reading any of it.
    too_long = too_long || std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > kMaxWriteBody;
    if (too_long) {
      res.set_header("Connection", "close");
      return SendJson(res, 413, {{"error", "the body is longer than " + std::to_string(kMaxWriteBody) + " bytes"}});
    }
    if (!whole) return SendJson(res, 400, {{"error", "the body could not be read"}});
    std::string tag, value;
    if (!ParseWriteBody(body, &tag, &value, &error)) return SendJson(res, 400, {{"error", error}});
    const WriteResult result = write_(tag, value);
    SendJson(res, result.status, result.body);
  });
}

bool WebServer::Start(std::string* error) {
  Route();
  const ListenAddress& at = settings_.listen;
  if (at.port == 0) {
    port_ = server_->bind_to_any_port(at.host);
  } else if (server_->bind_to_port(at.host, at.port)) {
    port_ = at.port;
  }
  if (port_ <= 0) {
    *error = "cannot listen on " + at.host + ":" + std::to_string(at.port) + " (address in use or not of this machine)";
    return false;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  sampler_ = std::thread([this] { SampleLoop(); });
  return true;
}

void WebServer::SampleLoop() {
  while (!stopping_) {
    nlohmann::json state;
    std::string error;
    if (state_(&state, &error)) {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      history_.Add(std::chrono::duration_cast<std::chrono::milliseconds>(now).count(), state);
    }
    for (int waited = 0; waited < settings_.event_interval_ms && !stopping_; waited += kStopCheckMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckMs));
    }
  }
}

void WebServer::Stop() {
  stopping_ = true;
  if (sampler_.joinable()) sampler_.join();
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

}  // namespace bench
