// The web view's event streams, all served from one thread that never waits on a client: each
// stream is a connection whose answer's head (chunked, text/event-stream) is written, following
// one topic (the line it shows), and every event of that topic goes to it as one chunk. A client that falls more than a
// few events behind (it reads too slowly or not at all) is dropped, so that it holds neither a thread nor more than a
// bounded buffer; past the bound on streams, no more are taken.
#pragma once
#include <atomic>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BackgroundLoop.h"
#include "Result.h"
#include "Sockets.h"

namespace bench {

class EventHub {
 public:
  // At most `max_streams` at once, each at most `max_behind` events behind.
  EventHub(size_t max_streams, size_t max_behind) : max_streams_(max_streams), max_behind_(max_behind), loop_(lock_) {}
  ~EventHub();
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // Fails with the reason when the thread cannot be set up.
  kalvera::Result<void> Start();
  // Ends every stream (the answer's last chunk, then the connection) and the thread.
  void Stop();

  // Holds a place for one more stream; false when all are taken.
  bool Reserve();
  // Gives up a place held for a stream that did not come about.
  void Unreserve() { --streams_; }
  // Takes the connection `fd` (its answer's head written) into the place held for it: from now
  // on it is sent every event of `topic`, beginning with the latest one. Once stopped, it is
  // closed at once.
  void Adopt(Socket fd, const std::string& topic);
  // Sends `event` (the text of one Server-Sent Event, ending in a blank line) to every stream of
  // `topic`.
  void Publish(const std::string& topic, const std::string& event);
  // Streams open, and places held for streams.
  size_t Streams() const { return streams_; }

 private:
  using Chunk = std::shared_ptr<const std::string>;
  struct Client {
    Socket fd = INVALID_SOCKET;
    std::string topic;
    std::deque<Chunk> queue;  // chunks not yet sent, the first perhaps in part
    size_t sent = 0;          // bytes of the first chunk that went out
  };

  void Loop();
  // Moves the arrived clients and events into the loop's own list; false once stopping.
  bool TakeArrivals();
  // Sends what the socket takes now; false when the client is gone.
  static bool Flush(Client& client);
  void Drop(Client& client);

  const size_t max_streams_;
  const size_t max_behind_;
  std::atomic<size_t> streams_{0};

  std::mutex lock_;                      // guards what follows
  BackgroundLoop loop_;                  // whether it runs, under lock_
  std::map<std::string, Chunk> latest_;  // by topic
  std::vector<Client> arrived_;
  std::vector<std::pair<std::string, Chunk>> published_;  // topic and event

  std::vector<Client> clients_;  // the loop thread's own
};

}  // namespace bench
