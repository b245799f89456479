// Parameter writes asked for by the services' threads (a web request, an MQTT message) and
// carried out on the thread that started the driver: the driver keeps one bridge per host
// thread, and the channel's bridge is the one IniDriver made.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace bench {

// The answer to one write, as the web view sends it: the HTTP status (200 confirmed by
// read-back; 4xx refused, nothing written; 502 written but not confirmed; 503 shutting down)
// and a JSON body: {"tag", "value", "readBack", "message"} or {"error", ...}.
struct WriteResult {
  int status = 200;
  nlohmann::json body;
};

WriteResult Refused(int status, const std::string& error);

using WriteFunction = std::function<WriteResult(const std::string& tag, const std::string& value)>;

class WriteQueue {
 public:
  explicit WriteQueue(WriteFunction write) : write_(std::move(write)) {}

  // Queues a write; the future is ready once the owning thread has carried it out.
  std::future<WriteResult> Submit(const std::string& tag, const std::string& value);
  // On the owning thread: carries out the queued writes, waiting at most `wait_ms` for one.
  void RunPending(int wait_ms);
  // Answers the queued writes and every later one with 503.
  void Close();

 private:
  struct Job {
    std::string tag, value;
    std::promise<WriteResult> done;
  };
  WriteFunction write_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool closed_ = false;
};

}  // namespace bench
