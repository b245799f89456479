/*
 * Answers GET /metrics with the text that `scrape` returns, on a listener and thread of its own.
 * The constructor sets limits and handlers before a socket is bound; Start binds and begins to
 * serve, and Stop, which the destructor also calls, ends that. A request first passes the Host
 * check, then the routes; an error without a body gets its text from the error handler. Several
 * workers may call `scrape` at the same time, so it must bear that.
 */
#include "MetricsServer.h"

#include "Exposition.h"
#include "HttpServer.h"
#include "Sockets.h"

namespace gateway {

namespace {

// Workers answering requests: a scrape is quick, and Prometheus scrapes one at a time.
constexpr size_t kServerThreads = 4;
constexpr int kBacklog = 64;
// A scrape has no body; a request that brings one is refused unread past this.
constexpr size_t kMaxBody = 1024;

void SendText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

}  // namespace

// `names_` is built from `listen_`, not from the argument already moved from, so `listen_` must
// stay declared before it in the class.
MetricsServer::MetricsServer(bench::ListenAddress listen, std::function<std::string()> scrape)
    : listen_(std::move(listen)),
      scrape_(std::move(scrape)),
      names_(listen_, {}),
      server_(std::make_unique<bench::HttpServer>(kServerThreads)) {
  bench::HttpServer& s = *server_;
  // Without the library's SO_REUSEPORT: a second server on the port is refused rather than
  // handed half of the scrapes.
  s.set_socket_options([](socket_t sock) { bench::SetListenOptions(sock); });
  s.set_payload_max_length(kMaxBody);
  s.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}});
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // A body set earlier stays, such as the text of the 421 below; only a bare status gets a text
    // here.
    if (!res.body.empty()) return;
    SendText(res, res.status,
             res.status == 404   ? "no such page: the figures are at /metrics"
             : res.status == 405 ? "method not allowed: GET /metrics"
             : res.status == 413 ? "a request for the figures has no body"
                                 : "bad request (HTTP " + std::to_string(res.status) + ")");
  });
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    // Exactly one Host header is required: two are refused even if both name this server, as it
    // would be unclear which one counts.
    if (req.get_header_value_count("Host") == 1 && names_.Accepts(host))
      return httplib::Server::HandlerResponse::Unhandled;
    bench::CloseAfterAnswer(res);
    SendText(res, 421,
             host.empty() ? "a request names this server in its Host header"
                          : "this server does not answer to the name '" + host + "' (the request's Host header)");
    return httplib::Server::HandlerResponse::Handled;
  });
  s.Get("/metrics",
        [this](const httplib::Request&, httplib::Response& res) { res.set_content(scrape_(), kExpositionType); });
  // These patterns match any path, so a POST to an unknown page is a 405 too. Without them the
  // library would answer 404, even for /metrics.
  const auto refused = [](const httplib::Request&, httplib::Response& res) { res.status = 405; };
  s.Post(".*", refused);
  s.Put(".*", refused);
  s.Patch(".*", refused);
  s.Delete(".*", refused);
}

MetricsServer::~MetricsServer() { Stop(); }

kalvera::Result<void> MetricsServer::Start() {
  if (listen_.port == 0) {
    port_ = server_->bind_to_any_port(listen_.host);
  } else if (server_->bind_to_port(listen_.host, listen_.port)) {
    port_ = listen_.port;
  }
  // One test covers both ways of binding: a failed bind_to_port leaves port_ at 0, and
  // bind_to_any_port returns a negative number on failure. Binding here and not on the new thread
  // lets the caller get the error.
  if (port_ <= 0) {
    return kalvera::Unexpected("metrics.listen: cannot listen on " + listen_.host + ":" + std::to_string(listen_.port) +
                               " (address in use or not of this machine)");
  }
  if (kalvera::Result<void> idle = server_->StartIdleWatch(); !idle) return idle;
  server_->WidenBacklog(kBacklog);
  thread_ = server_->ListenInBackground();
  return {};
}

void MetricsServer::Stop() {
  server_->StopIdleWatch();
  // The thread is joinable only between a successful Start and the first Stop, so a second Stop
  // skips this. stop() must come before join(), which would otherwise wait for a server that goes
  // on listening.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

}  // namespace gateway
