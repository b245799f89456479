// cpp-httplib's server with each connection served by a loop of our own, so that a handler can
// decide what becomes of the connection it answers on: handed on after the answer's head (an
// event stream leaves the worker threads), or closed after the answer without reading the rest
// of what the client sends (a refused body).
#pragma once
#include <functional>

#include <httplib.h>

namespace bench {

class HttpServer : public httplib::Server {
 public:
  // Serves one connected socket on the calling thread until it ends, then closes it (or hands it
  // on); requests are routed as the server's handlers say.
  void ServeConnection(int fd) { Serve(fd, false); }

  // Lets the listening socket queue more connections than the library's own few, so that a burst
  // of clients is accepted instead of waiting for their connection attempts to be repeated.
  void WidenBacklog(int connections);

 private:
  bool process_and_close_socket(socket_t sock) override;
  // The connection's requests one after another while it is kept alive; with `until_stopped`, a
  // connection waiting for its next request ends when the server stops.
  bool Serve(int fd, bool until_stopped);
};

// For a handler, about the connection its request came on (the calling thread's).
// The connection ends after this answer; the rest of the request is left unread.
void CloseAfterAnswer(httplib::Response& res);
// Called from a content provider, once the answer's head is written: the connection then goes to
// `take` with its socket, which `take` owns from then on; nothing more is written to it here.
void HandOverConnection(std::function<void(int fd)> take);

}  // namespace bench
