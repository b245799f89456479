/*
 * An MQTT client that keeps the messages it receives, by topic, so that a test can wait for them.
 * libmosquitto's thread runs the callbacks, which record what came under lock_ and signal
 * arrived_; the waiting methods sleep on that in the test's thread. Connect starts the thread and
 * subscribes, so it comes first.
 */
#include "MqttProbe.h"

#include <mosquitto.h>

#include <chrono>

namespace testmqtt {

namespace {
constexpr int kConnectLimitMs = 5000;
}

MqttProbe::MqttProbe() {
  mosquitto_lib_init();
  // With no id given, the library makes one up, which needs a clean session. `this` comes back as
  // `self` in each callback.
  client_ = mosquitto_new(nullptr, true, this);
  mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttProbe*>(self);
    std::lock_guard<std::mutex> guard(p->lock_);
    p->connack_ = rc;
    p->arrived_.notify_all();
  });
  mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
    auto* p = static_cast<MqttProbe*>(self);
    std::lock_guard<std::mutex> guard(p->lock_);
    p->subscribed_ = true;
    p->arrived_.notify_all();
  });
  mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
    auto* p = static_cast<MqttProbe*>(self);
    std::lock_guard<std::mutex> guard(p->lock_);
    // The library frees the message after the callback, so the payload is copied. received_ counts
    // across all topics, which keeps the order between them.
    p->seen_[m->topic].push_back({std::string(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen)),
                                  m->retain, m->qos, ++p->received_});
    p->arrived_.notify_all();
  });
}

MqttProbe::~MqttProbe() {
  // The disconnect lets the network thread finish, and the stop waits for it. Only then may the
  // client go, since callbacks use it and this object.
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, false);
  mosquitto_destroy(client_);
  mosquitto_lib_cleanup();
}

bool MqttProbe::Connect(int port, const std::string& topic, const std::string& user, const std::string& password) {
  if (!user.empty()) mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
  if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return false;
  if (mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) return false;
  std::unique_lock<std::mutex> guard(lock_);
  // mosquitto_connect only sends the request. connack_ is 0 once the broker accepts, and above 0
  // when it refuses.
  if (!arrived_.wait_for(guard, std::chrono::milliseconds(kConnectLimitMs), [this] { return connack_ >= 0; }) ||
      connack_ != 0)
    return false;
  guard.unlock();
  if (mosquitto_subscribe(client_, nullptr, topic.c_str(), 1) != MOSQ_ERR_SUCCESS) return false;
  // If the confirmation came before this lock, subscribed_ is already set and the wait returns at
  // once.
  guard.lock();
  return arrived_.wait_for(guard, std::chrono::milliseconds(kConnectLimitMs), [this] { return subscribed_; });
}

// True means the library took the message, not that the broker has it.
bool MqttProbe::Publish(const std::string& topic, const std::string& payload, int qos, bool retain) {
  return mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos,
                           retain) == MOSQ_ERR_SUCCESS;
}

// Searches from the oldest message on each wake, so one that came before the call counts too.
// `out` is left alone on a timeout.
bool MqttProbe::WaitFor(const std::string& topic, int limit_ms, Received* out,
                        const std::function<bool(const Received&)>& accept) {
  std::unique_lock<std::mutex> guard(lock_);
  auto found = [&] {
    const auto at = seen_.find(topic);
    if (at == seen_.end()) return false;
    for (const Received& r : at->second) {
      if (!accept || accept(r)) {
        if (out) *out = r;
        return true;
      }
    }
    return false;
  };
  return arrived_.wait_for(guard, std::chrono::milliseconds(limit_ms), found);
}

// `count` is how many the caller has already seen: with 2, the third message ends the wait.
// Looking the topic up creates its entry, so Topics() lists it even if nothing came.
bool MqttProbe::WaitForMore(const std::string& topic, size_t count, int limit_ms, Received* out) {
  std::unique_lock<std::mutex> guard(lock_);
  const bool more =
      arrived_.wait_for(guard, std::chrono::milliseconds(limit_ms), [&] { return seen_[topic].size() > count; });
  if (more && out) *out = seen_[topic].back();
  return more;
}

std::vector<Received> MqttProbe::All(const std::string& topic) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto at = seen_.find(topic);
  return at == seen_.end() ? std::vector<Received>() : at->second;
}

std::vector<std::string> MqttProbe::Topics() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> topics;
  for (const auto& [topic, messages] : seen_) topics.push_back(topic);
  return topics;
}

}  // namespace testmqtt
