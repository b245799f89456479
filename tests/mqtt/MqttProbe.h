// A client of the test's own on the broker: subscribes, keeps every message it got by topic,
// waits for one that satisfies a condition, and publishes.
#pragma once
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;

namespace testmqtt {

struct Received {
  std::string payload;
  bool retained = false;
  int qos = 0;       // as delivered: the lower of the publisher's and the subscription's (1)
  size_t order = 0;  // arrival order over every topic, from 1
};

class MqttProbe {
 public:
  MqttProbe();
  ~MqttProbe();
  MqttProbe(const MqttProbe&) = delete;
  MqttProbe& operator=(const MqttProbe&) = delete;

  // Connects (and subscribes to `topic`, which may hold wildcards) before it answers.
  bool Connect(int port, const std::string& topic, const std::string& user = "", const std::string& password = "");
  bool Publish(const std::string& topic, const std::string& payload, int qos = 1, bool retain = false);
  // Waits at most `limit_ms` for a message on `topic` that satisfies `accept` (any message when
  // none is given); the first one received so far counts as well.
  bool WaitFor(const std::string& topic, int limit_ms, Received* out,
               const std::function<bool(const Received&)>& accept = {});
  // Waits at most `limit_ms` until more than `count` messages arrived on `topic`; the last one.
  bool WaitForMore(const std::string& topic, size_t count, int limit_ms, Received* out);
  std::vector<Received> All(const std::string& topic);
  // Every topic seen so far.
  std::vector<std::string> Topics();

 private:
  mosquitto* client_ = nullptr;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::map<std::string, std::vector<Received>> seen_;
  size_t received_ = 0;
  bool subscribed_ = false;
  int connack_ = -1;
};

}  // namespace testmqtt
