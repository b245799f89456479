// /metrics on a listener of its own (metrics.listen): GET /metrics answers the exposition that
// `scrape` makes at that moment; anything else is 404 (another path) or 405 (another method).
// A request whose Host header does not name this server is refused (421), by the web view's
// rules: a page of another site whose name was made to point here must not read the figures.
// Connections waiting for their next request hold no worker, so that idle or slow clients do
// not keep a scrape from being answered.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ListenAddress.h"
#include "ServerNames.h"

namespace bench {
class HttpServer;
}

namespace gateway {

class MetricsServer {
 public:
  MetricsServer(bench::ListenAddress listen, std::function<std::string()> scrape);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Binds the address and serves on a thread of its own.
  kalvera::Result<void> Start();
  void Stop();
  // The port it listens on (the one the system chose for port 0).
  int Port() const { return port_; }
  const bench::ListenAddress& Listen() const { return listen_; }

 private:
  bench::ListenAddress listen_;
  std::function<std::string()> scrape_;
  bench::ServerNames names_;
  std::unique_ptr<bench::HttpServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace gateway
