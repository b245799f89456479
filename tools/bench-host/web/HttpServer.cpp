#include "HttpServer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Sockets.h"

namespace bench {

namespace {

// After an answer that leaves the request's body unread, what the client still sends is read
// and dropped for at most this long and this much, so that closing does not reset the
// connection before the client has read the answer.
constexpr int kLingerMs = 1000;
constexpr size_t kLingerBytes = 1u << 20;

int Milliseconds(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

void AddressOf(Socket fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  const int got = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n)
                       : getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (got == 0 && getnameinfo(reinterpret_cast<sockaddr*>(&a), n, host, sizeof host, service, sizeof service,
                              NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(service);
  }
}

// A connected socket as the library reads and writes it, with a read buffer (the library reads
// request lines a byte at a time) and the library's time-outs. Once muted, it writes nothing.
class SocketStream final : public httplib::Stream {
 public:
  SocketStream(Socket fd, int read_ms, int write_ms) : fd_(fd), read_ms_(read_ms), write_ms_(write_ms) {}

  bool Buffered() const { return begin_ < end_; }
  void Mute() { muted_ = true; }

  bool is_readable() const override { return Buffered() || WaitFor(fd_, POLLIN, read_ms_); }
  bool is_writable() const override { return !muted_ && WaitFor(fd_, POLLOUT, write_ms_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!Buffered()) {
      if (!is_readable()) return -1;
      const long n = Receive(fd_, buffer_, sizeof buffer_);
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return Send(fd_, ptr, size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { AddressOf(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { AddressOf(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  const Socket fd_;
  const int read_ms_;
  const int write_ms_;
  bool muted_ = false;
  char buffer_[4096];
  size_t begin_ = 0;
  size_t end_ = 0;
};

// What the handlers of the request being served asked of its connection.
struct Connection {
  SocketStream* stream;
  bool close_after = false;
  std::function<void(Socket)> take;
};
thread_local Connection* current = nullptr;

// Stops writing, then reads and drops what the client still sends (see kLingerMs).
void Linger(Socket fd) {
  ShutdownWrite(fd);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerMs);
  char scrap[4096];
  for (size_t dropped = 0; dropped < kLingerBytes;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || !WaitFor(fd, POLLIN, static_cast<int>(left))) return;
    const long n = Receive(fd, scrap, sizeof scrap);
    if (n <= 0) return;
    dropped += n > 0 ? static_cast<size_t>(n) : 0;
  }
}

}  // namespace

// The library's pool of worker threads, which also takes connections back from the idle ones;
// once it shuts down, a connection coming back is closed instead.
class HttpServer::Workers : public httplib::TaskQueue {
 public:
  explicit Workers(size_t threads) : pool_(threads) {}
  void enqueue(std::function<void()> fn) override { pool_.enqueue(std::move(fn)); }
  void shutdown() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      open_ = false;
    }
    pool_.shutdown();
  }
  void Resume(std::function<void()> serve, Socket fd) {
    std::lock_guard<std::mutex> guard(lock_);
    if (open_) {
      pool_.enqueue(std::move(serve));
    } else {
      CloseSocket(fd);
    }
  }

 private:
  httplib::ThreadPool pool_;
  std::mutex lock_;
  bool open_ = true;
};

HttpServer::HttpServer(size_t threads)
    : idle_([this](Socket fd, size_t requests_left) {
        workers_.load()->Resume([this, fd, requests_left] { Serve(fd, requests_left, true); }, fd);
      }) {
  set_socket_options(SetListenOptions);
  new_task_queue = [this, threads] {
    auto* pool = new Workers(threads);
    workers_ = pool;
    return pool;
  };
}

std::thread HttpServer::ListenInBackground() {
  std::thread listening([this] { listen_after_bind(); });
  while (!is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return listening;
}

void HttpServer::WidenBacklog(int connections) {
  if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, connections);
}

bool HttpServer::process_and_close_socket(socket_t sock) { return Serve(sock, keep_alive_max_count_, true); }

bool HttpServer::Serve(Socket fd, size_t requests_left, bool until_stopped) {
  SocketStream stream(fd, Milliseconds(read_timeout_sec_, read_timeout_usec_),
                      Milliseconds(write_timeout_sec_, write_timeout_usec_));
  Connection connection{&stream, false, nullptr};
  current = &connection;
  bool ok = true;
  for (; ok && requests_left > 0; --requests_left) {
    if (!stream.Buffered() && !WaitFor(fd, POLLIN, 0)) {
      const int wait_ms = static_cast<int>(keep_alive_timeout_sec_ * 1000);
      if (until_stopped && idle_.Park(fd, requests_left, wait_ms)) {
        current = nullptr;
        return ok;
      }
      if (!WaitFor(fd, POLLIN, wait_ms)) break;
    }
    bool closed = false;
    ok = process_request(stream, requests_left == 1, closed, nullptr);
    if (closed || connection.close_after || connection.take) break;
  }
  current = nullptr;
  if (connection.take) {
    connection.take(fd);
    return ok;
  }
  if (connection.close_after) Linger(fd);
  CloseSocket(fd);
  return ok;
}

void CloseAfterAnswer(httplib::Response& res) {
  res.set_header("Connection", "close");
  if (current) current->close_after = true;
}

void HandOverConnection(std::function<void(Socket fd)> take) {
  if (!current) return;
  current->take = std::move(take);
  current->stream->Mute();
}

}  // namespace bench
