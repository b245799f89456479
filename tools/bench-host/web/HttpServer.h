// cpp-httplib's server with each connection served by a loop of our own, so that a handler can
// decide what becomes of the connection it answers on: handed on after the answer's head (an
// event stream leaves the worker threads), or closed after the answer without reading the rest
// of what the client sends (a refused body). A worker never waits for a request: a connection
// with none to read yet waits among the idle ones, watched by one thread, until it has.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

#include <httplib.h>

#include "IdleConnections.h"
#include "Sockets.h"

namespace bench {

class HttpServer : public httplib::Server {
 public:
  // `threads` workers serve the requests.
  explicit HttpServer(size_t threads);
  ~HttpServer() override { StopIdleWatch(); }

  // Serves one connected socket on the calling thread until it ends, then closes it (or hands it
  // on), waiting for its requests in place; for a fuzz target, without listening.
  void ServeConnection(Socket fd) { Serve(fd, keep_alive_max_count_, false); }

  // Lets the listening socket queue more connections than the library's own few, so that a burst
  // of clients is accepted instead of waiting for their connection attempts to be repeated.
  void WidenBacklog(int connections);
  // The watch of idle connections runs from Start until Stop, which comes before the server
  // stops (it closes them all).
  kalvera::Result<void> StartIdleWatch() { return idle_.Start(); }
  void StopIdleWatch() { idle_.Stop(); }
  // Serves the bound socket on a thread of its own, returned once its listening loop runs: the
  // library's stop() does nothing before that, so a stop soon after the start would leave the
  // loop running and its thread never joined.
  std::thread ListenInBackground();

 private:
  bool process_and_close_socket(socket_t sock) override;
  // The connection's requests one after another while it is kept alive, at most
  // `requests_left`; with `until_stopped`, it waits for the next one among the idle connections,
  // else in place.
  bool Serve(Socket fd, size_t requests_left, bool until_stopped);

  class Workers;
  std::atomic<Workers*> workers_{nullptr};
  IdleConnections idle_;
};

// For a handler, about the connection its request came on (the calling thread's).
// The connection ends after this answer; the rest of the request is left unread.
void CloseAfterAnswer(httplib::Response& res);
// Called from a content provider, once the answer's head is written: the connection then goes to
// `take` with its socket, which `take` owns from then on; nothing more is written to it here.
void HandOverConnection(std::function<void(Socket fd)> take);

}  // namespace bench
