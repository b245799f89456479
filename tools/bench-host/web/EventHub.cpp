#include "EventHub.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

// The kernel's send buffer of a stream: small, so that a client that stops reading falls behind
// after a few events rather than after megabytes.
constexpr int kSendBufferBytes = 16 * 1024;
// How long a browser waits before it reconnects a lost stream, ms; the first event of each.
const char kRetryEvent[] = "retry: 2000\n\n";
// The end of a chunked answer.
const char kLastChunk[] = "0\r\n\r\n";

std::shared_ptr<const std::string> ChunkOf(const std::string& data) {
  char size[24];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return std::make_shared<const std::string>(size + data + "\r\n");
}

// Reads and drops what a client sends on its stream; false when it has closed the connection.
bool Discard(Socket fd) {
  char scrap[512];
  const long n = Receive(fd, scrap, sizeof scrap);
  return n > 0 || (n < 0 && WouldBlock());
}

}  // namespace

kalvera::Result<void> EventHub::Start() {
  return loop_.Start("cannot set up the event streams", [this] { Loop(); });
}

void EventHub::Stop() { loop_.Stop(); }

EventHub::~EventHub() { Stop(); }

bool EventHub::Reserve() {
  for (size_t n = streams_; n < max_streams_;) {
    if (streams_.compare_exchange_weak(n, n + 1)) return true;
  }
  return false;
}

void EventHub::Adopt(Socket fd, const std::string& topic) {
  // The loop only sends what the socket takes at once.
  SetNonBlocking(fd);
  SetSendBuffer(fd, kSendBufferBytes);
  bool taken = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (loop_.Started() && !loop_.Stopping()) {
      Client client;
      client.fd = fd;
      client.topic = topic;
      client.queue.push_back(ChunkOf(kRetryEvent));
      if (const auto latest = latest_.find(topic); latest != latest_.end()) client.queue.push_back(latest->second);
      arrived_.push_back(std::move(client));
      taken = true;
    }
  }
  if (!taken) {
    CloseSocket(fd);
    Unreserve();
    return;
  }
  loop_.Wake();
}

void EventHub::Publish(const std::string& topic, const std::string& event) {
  const Chunk chunk = ChunkOf(event);
  {
    std::lock_guard<std::mutex> guard(lock_);
    latest_[topic] = chunk;
    published_.emplace_back(topic, chunk);
    // A client not yet in the loop's list has the events up to its arrival already.
    for (Client& c : arrived_) {
      if (c.topic == topic) c.queue.push_back(chunk);
    }
  }
  loop_.Wake();
}

bool EventHub::TakeArrivals() {
  std::vector<Client> arrived;
  std::vector<std::pair<std::string, Chunk>> published;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (loop_.Stopping()) return false;
    arrived.swap(arrived_);
    published.swap(published_);
  }
  for (Client& c : clients_) {
    for (const auto& [topic, chunk] : published) {
      if (topic == c.topic) c.queue.push_back(chunk);
    }
    if (c.queue.size() > max_behind_) Drop(c);
  }
  for (Client& c : arrived) clients_.push_back(std::move(c));
  return true;
}

bool EventHub::Flush(Client& client) {
  while (!client.queue.empty()) {
    const std::string& chunk = *client.queue.front();
    const long n = Send(client.fd, chunk.data() + client.sent, chunk.size() - client.sent);
    if (n < 0) return WouldBlock();
    client.sent += static_cast<size_t>(n);
    if (client.sent == chunk.size()) {
      client.queue.pop_front();
      client.sent = 0;
    }
  }
  return true;
}

void EventHub::Drop(Client& client) {
  if (client.fd == INVALID_SOCKET) return;
  CloseSocket(client.fd);
  client.fd = INVALID_SOCKET;
  client.queue.clear();
  --streams_;
}

void EventHub::Loop() {
  std::vector<pollfd> waits;
  while (TakeArrivals()) {
    clients_.erase(
        std::remove_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.fd == INVALID_SOCKET; }),
        clients_.end());
    waits.assign(1, pollfd{loop_.WakeHandle(), POLLIN, 0});
    for (const Client& c : clients_) {
      waits.push_back(pollfd{c.fd, static_cast<short>(POLLIN | (c.queue.empty() ? 0 : POLLOUT)), 0});
    }
    if (PollSockets(waits.data(), waits.size(), -1) < 0) continue;  // interrupted: look again
    if (waits[0].revents != 0) loop_.Drain();
    for (size_t i = 0; i < clients_.size(); ++i) {
      Client& c = clients_[i];
      const short ready = waits[i + 1].revents;
      if ((ready & (POLLERR | POLLHUP | POLLNVAL)) || ((ready & POLLIN) && !Discard(c.fd)) ||
          ((ready & POLLOUT) && !Flush(c))) {
        Drop(c);
      }
    }
  }
  // Stopping: every stream not cut inside a chunk gets the end of its answer, as far as its socket
  // takes it now.
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (Client& c : arrived_) clients_.push_back(std::move(c));
    arrived_.clear();
  }
  for (Client& c : clients_) {
    if (c.fd == INVALID_SOCKET) continue;
    if (c.sent == 0 && Send(c.fd, kLastChunk, sizeof kLastChunk - 1) < 0) {
      // It is closed below either way.
    }
    Drop(c);
  }
  clients_.clear();
}

}  // namespace bench
