/*
 * Connects a line to an MQTT broker with three threads: one runs the connection, one publishes
 * snapshots and one carries out writes. Set messages arrive in OnMessage on the network thread and
 * wait in sets_ for the writer, which publishes an answer to each one it takes. New transport,
 * deadbands and looks are left under lock_ for the publisher, which applies them between
 * snapshots. OnConnect signals a new session through atomic flags, and the publisher then
 * announces and publishes afresh. Stop ends the publisher and writer before the connection, so
 * that "offline" follows their last messages.
 */
#include "MqttGateway.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <set>
#include <utility>

#include "HaDiscovery.h"
#include "JsonText.h"
#include "ProcessText.h"
#include "SystemError.h"
#include "Topics.h"

namespace bench {

namespace {

// QoS 1 means delivery at least once, so a message may arrive twice. Besides set messages and
// their answers, the availability messages use it.
constexpr int kQosWrites = 1;
// How long Stop waits for "offline" to leave, ms.
constexpr int kGoodbyeMs = 1000;
// How long one turn of the network loop waits for traffic, ms.
constexpr int kLoopWaitMs = 100;
// How many set messages may wait for the one before them; more are refused.
constexpr size_t kMostWaitingSets = 32;

// Wall-clock time, handed to publication_ with the values. Intervals in this code use steady_clock
// instead, which a changed system time does not move.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

nlohmann::json RefusedSet(const std::string& tag, const std::string& value, const std::string& error) {
  return {{"ok", false}, {"tag", tag}, {"value", value}, {"error", error}};
}

// Not retained: an answer is for whoever asked, not for a client that subscribes later.
MqttMessage SetResult(const std::string& set_topic, const nlohmann::json& result) {
  return {set_topic + "/result", JsonText(result), false, kQosWrites};
}

}  // namespace

// Keeps at most one byte more than the limit: enough for CarryOut to see that the value is too
// long, without storing a huge payload. A null or empty payload gives an empty string.
SetRequest SetRequestOf(const char* topic, const void* payload, int length, bool retained) {
  SetRequest request{topic ? topic : "", std::string(), retained};
  if (payload && length > 0)
    request.payload.assign(static_cast<const char*>(payload),
                           std::min(static_cast<size_t>(length), kMaxSetPayload + 1));
  return request;
}

// publication_ is built from settings_, as the parameter has been moved from. Members are
// initialised in the order of their declaration, so settings_ must be declared before
// publication_.
MqttGateway::MqttGateway(MqttSettings settings, SnapshotFunction snapshot, WriteFunction write)
    : settings_(std::move(settings)),
      snapshot_(std::move(snapshot)),
      write_(std::move(write)),
      publication_(settings_.prefix, settings_.transport) {
  publication_.SetDeadbands(settings_.deadbands);
  publication_.SetLooks(settings_.looks);
  // Set before any thread starts, so the callbacks and loops can call log without testing it.
  if (!settings_.log) {
    settings_.log = [](bool, const std::string& line) { ErrorLine("kalvera-bench: mqtt: " + line); };
  }
}

MqttGateway::~MqttGateway() { Stop(); }

// Configures the client completely before the threads start, because the will, login and TLS
// settings must be in place when the connection is made. It does not wait for the broker: success
// means only that the threads run, and an unreachable broker is logged and retried by NetworkLoop.
kalvera::Result<void> MqttGateway::Start() {
  mosquitto_lib_init();
  // A null id lets the library make one up, which it accepts only with a clean session (true).
  // `this` comes back to the callbacks as `self`.
  client_ = mosquitto_new(settings_.client_id.empty() ? nullptr : settings_.client_id.c_str(), true, this);
  if (client_ == nullptr) {
    return Unexpected("cannot create the MQTT client");
  }
  // The subscribe option OnConnect uses to keep the retain flag exists only in MQTT 5.
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  const std::string availability = AvailabilityTopic(settings_.prefix);
  const std::string offline = "offline";
  // The broker itself publishes this retained "offline" when the connection ends without a proper
  // disconnect, such as after a crash.
  int rc = mosquitto_will_set(client_, availability.c_str(), static_cast<int>(offline.size()), offline.data(),
                              kQosWrites, true);
  // From here each step runs only if those before it succeeded, so the one check below reports the
  // first failure.
  if (rc == MOSQ_ERR_SUCCESS && (!settings_.user.empty() || !settings_.password.empty())) {
    rc = mosquitto_username_pw_set(client_, settings_.user.empty() ? nullptr : settings_.user.c_str(),
                                   settings_.password.empty() ? nullptr : settings_.password.c_str());
  }
  if (rc == MOSQ_ERR_SUCCESS && settings_.broker.tls) {
    const char* cert = settings_.cert_file.empty() ? nullptr : settings_.cert_file.c_str();
    const char* key = settings_.key_file.empty() ? nullptr : settings_.key_file.c_str();
    // The library needs a CA file or a CA directory; without a file the system's directory is
    // given.
    rc = mosquitto_tls_set(client_, settings_.ca_file.empty() ? nullptr : settings_.ca_file.c_str(),
                           settings_.ca_file.empty() ? "/etc/ssl/certs" : nullptr, cert, key, nullptr);
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    return Unexpected(std::string("MQTT client settings refused: ") + mosquitto_strerror(rc));
  }
  // Tells the library that the program brings its own threads, as NetworkLoop runs the loop
  // itself. The callbacks are set before that thread starts, so the first connection finds them.
  mosquitto_threaded_set(client_, true);
  mosquitto_connect_callback_set(client_, &MqttGateway::OnConnect);
  mosquitto_disconnect_callback_set(client_, &MqttGateway::OnDisconnect);
  mosquitto_message_callback_set(client_, &MqttGateway::OnMessage);
  network_ = std::thread([this] { NetworkLoop(); });
  publisher_ = std::thread([this] { PublishLoop(); });
  writer_ = std::thread([this] { WriteLoop(); });
  return {};
}

// Does nothing without a client, so a second call, or the destructor after Stop, is harmless.
// After a Start that failed on its settings no thread is joinable and just the client is released.
void MqttGateway::Stop() {
  if (client_ == nullptr) return;
  stopping_ = true;
  wake_.notify_all();
  if (publisher_.joinable()) publisher_.join();
  if (writer_.joinable()) writer_.join();
  if (connected_) {
    const std::string offline = "offline";
    mosquitto_publish(client_, nullptr, AvailabilityTopic(settings_.prefix).c_str(), static_cast<int>(offline.size()),
                      offline.data(), kQosWrites, true);
    mosquitto_disconnect(client_);
  }
  // Set only after the goodbye: until then NetworkLoop must keep running, since it carries the
  // traffic. The client may be destroyed only once that thread has ended.
  leaving_ = true;
  if (network_.joinable()) network_.join();
  mosquitto_destroy(client_);
  client_ = nullptr;
  mosquitto_lib_cleanup();
}

// Makes one connection attempt per turn and stays in the inner loop while the connection lasts. An
// open socket is not yet a session, as the broker may still refuse the login, so success is judged
// by sessions_, which OnConnect raises.
void MqttGateway::NetworkLoop() {
  int delay_s = settings_.reconnect_min_s;
  bool started = false;   // mosquitto_connect has been called once; later attempts reconnect
  bool reported = false;  // the current outage has been told
  while (!leaving_) {
    const int sessions = sessions_;
    int rc = started ? mosquitto_reconnect(client_)
                     : mosquitto_connect(client_, settings_.broker.host.c_str(), settings_.broker.port,
                                         settings_.keepalive_s);
    started = true;
    if (rc == MOSQ_ERR_SUCCESS) {
      // Runs the connection until it breaks (a failed TLS handshake or login ends here too), or
      // until Stop has said goodbye.
      auto leaving_since = std::chrono::steady_clock::time_point::max();
      // mosquitto_loop also runs the callbacks, so they execute on this thread and hold up the
      // traffic while they work.
      while ((rc = mosquitto_loop(client_, kLoopWaitMs, 1)) == MOSQ_ERR_SUCCESS) {
        if (!leaving_) continue;
        const auto now = std::chrono::steady_clock::now();
        // The maximum time point means "not yet leaving"; the grace period of 1000 ms starts at
        // the first turn that sees leaving_.
        if (leaving_since == std::chrono::steady_clock::time_point::max()) leaving_since = now;
        // connected_ goes false in OnDisconnect, so a completed goodbye ends the wait early.
        if (!connected_ || now - leaving_since > std::chrono::milliseconds(kGoodbyeMs)) break;
      }
      if (leaving_) break;
    }
    // A session was reached during this turn: the next outage is a new one, told again and retried
    // from the shortest delay.
    if (sessions_ != sessions) {
      reported = false;
      delay_s = settings_.reconnect_min_s;
    } else if (!reported && refusal_ == 0) {
      // Told once per outage, and not while refusal_ is set, since OnConnect has already logged
      // the broker's reason.
      settings_.log(true, settings_.broker.host + ":" + std::to_string(settings_.broker.port) + " not reached (" +
                              (rc == MOSQ_ERR_ERRNO ? SystemErrorText(errno) : mosquitto_strerror(rc)) +
                              "), trying again");
      reported = true;
    }
    // Waits before the next attempt, twice as long after each failed one.
    for (int waited_ms = 0; waited_ms < delay_s * 1000 && !leaving_; waited_ms += kLoopWaitMs) {
      // Sleeps in short slices so that Stop need not wait out a long delay.
      std::this_thread::sleep_for(std::chrono::milliseconds(kLoopWaitMs));
    }
    // With a minimum of 1 s and a maximum of 30 s, the waits are 1, 2, 4, 8, 16, 30, 30 and so on.
    if (sessions_ == sessions) delay_s = std::min(delay_s * 2, settings_.reconnect_max_s);
  }
}

void MqttGateway::OnConnect(mosquitto* client, void* self, int rc) {
  auto* g = static_cast<MqttGateway*>(self);
  if (rc != 0) {
    // The exchange returns the previous reason, so a refusal repeated at each attempt is logged
    // once and a different one is logged again.
    if (g->refusal_.exchange(rc) != rc) {
      g->settings_.log(
          true, std::string("the broker refused the connection (") + mosquitto_reason_string(rc) + "), trying again");
    }
    return;
  }
  g->refusal_ = 0;
  ++g->sessions_;
  // Subscribed first: whoever sees "online" can be sure that its writes are heard. The broker
  // keeps the retain flag of the set messages it passes on, so that a retained one is known.
  mosquitto_subscribe_v5(client, nullptr, SetSubscription(g->settings_.prefix).c_str(), kQosWrites,
                         MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
  const std::string online = "online";
  mosquitto_publish(client, nullptr, AvailabilityTopic(g->settings_.prefix).c_str(), static_cast<int>(online.size()),
                    online.data(), kQosWrites, true);
  // Set before connected_: PublishLoop reads connected_ first, so a pass that sees the new session
  // also finds the request to publish everything again.
  g->republish_ = true;
  g->connected_ = true;
  g->settings_.log(false, "connected to " + g->settings_.broker.host + ":" + std::to_string(g->settings_.broker.port) +
                              ", topics under " + g->settings_.prefix + "/");
}

void MqttGateway::OnDisconnect(mosquitto*, void* self, int rc) {
  auto* g = static_cast<MqttGateway*>(self);
  // After a refused login connected_ was never true, so no loss is reported; rc is 0 for a
  // disconnect the client asked for.
  const bool was = g->connected_.exchange(false);
  if (rc != 0 && was && !g->stopping_) g->settings_.log(true, "connection lost, reconnecting");
}

// Only queues the request, because a write carried out here would hold up the network thread.
void MqttGateway::OnMessage(mosquitto*, void* self, const mosquitto_message* m) {
  auto* g = static_cast<MqttGateway*>(self);
  SetRequest request = SetRequestOf(m->topic, m->payload, m->payloadlen, m->retain);
  std::lock_guard<std::mutex> guard(g->lock_);
  // The request being carried out has already left the queue, so 32 can wait behind it; the next
  // is answered at once as refused.
  if (g->sets_.size() >= kMostWaitingSets) {
    const kalvera::Result<std::string> tag = TagOfSetTopic(g->settings_.prefix, request.topic);
    g->Publish(SetResult(request.topic, RefusedSet(tag ? *tag : "", "", "too many writes waiting; try again later")));
    return;
  }
  g->sets_.push_back(std::move(request));
  g->wake_.notify_one();
}

void MqttGateway::Publish(const MqttMessage& m) {
  mosquitto_publish(client_, nullptr, m.topic.c_str(), static_cast<int>(m.payload.size()), m.payload.data(), m.qos,
                    m.retain);
}

MqttMessage MqttGateway::Answer(const SetRequest& request) { return SetResult(request.topic, CarryOut(request)); }

// Tests in order and returns at the first reason to refuse; write_ is reached only when all tests
// pass. The result always names the tag, empty when the topic gives none.
nlohmann::json MqttGateway::CarryOut(const SetRequest& r) {
  const kalvera::Result<std::string> set_tag = TagOfSetTopic(settings_.prefix, r.topic);
  if (!set_tag) return RefusedSet("", r.payload, set_tag.Error());
  const std::string& tag = *set_tag;
  // The payload was cut when it was received, so the answer leaves it out instead of showing a
  // part as the value.
  if (r.payload.size() > kMaxSetPayload)
    return RefusedSet(tag, "", "the value is longer than " + std::to_string(kMaxSetPayload) + " bytes");
  if (!IsUtf8(r.payload)) return RefusedSet(tag, r.payload, "the value is not UTF-8 text");
  // The broker delivers a retained message again at each new subscription, so carrying it out
  // would repeat an old write after every reconnection.
  if (r.retained)
    return RefusedSet(tag, r.payload, "a retained set message is not carried out: publish it without retain");
  if (!settings_.allow_writes) return RefusedSet(tag, r.payload, "writes are off: " + settings_.how_to_allow);
  // Drops white space at the end, so "25" followed by a newline is written as "25"; leading space
  // stays.
  std::string value = r.payload;
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
  const WriteResult result = write_(tag, value);
  nlohmann::json body = result.body;
  // Set after copying the body, so these three fields replace any of the same name in it.
  body["ok"] = result.status == 200;
  body["tag"] = tag;
  body["value"] = value;
  return body;
}

// One thread takes the requests in order of arrival, so no two writes of this gateway overlap.
// Requests still queued when stopping_ is set are not carried out.
void MqttGateway::WriteLoop() {
  std::unique_lock<std::mutex> guard(lock_);
  while (!stopping_) {
    wake_.wait(guard, [this] { return stopping_ || !sets_.empty(); });
    while (!sets_.empty() && !stopping_) {
      const SetRequest request = std::move(sets_.front());
      sets_.pop_front();
      // Released during the write, so that OnMessage can go on queueing and the setters do not
      // wait for the device.
      guard.unlock();
      Publish(Answer(request));
      guard.lock();
    }
  }
}

// Leaves the value for PublishLoop, which alone touches publication_ once the threads run. A
// second call before the next pass replaces the first, and an empty text counts as no change.
void MqttGateway::SetTransport(const std::string& transport) {
  std::lock_guard<std::mutex> guard(lock_);
  transport_ = transport;
}

void MqttGateway::SetDeadbands(const std::map<std::string, double>& bands) {
  std::lock_guard<std::mutex> guard(lock_);
  // Held as an optional, so an empty map is still a change to apply, unlike no map at all.
  deadbands_ = bands;
}

void MqttGateway::SetLooks(const TagLooks& looks) {
  std::lock_guard<std::mutex> guard(lock_);
  looks_ = looks;
}

// The discovery entries of the tags and devices the snapshot has, and an empty retained message
// for each entry announced before that it no longer has.
std::vector<MqttMessage> MqttGateway::Discovery(const Snapshot& snapshot) {
  std::vector<MqttMessage> out = DiscoveryMessages(snapshot, settings_);
  std::set<std::string> announced;
  for (const MqttMessage& m : out) {
    // An empty payload removes an entry, so its topic does not count as announced.
    if (!m.payload.empty()) announced.insert(m.topic);
  }
  for (const std::string& topic : announced_) {
    // If the last run announced A and B and this one only A, B gets the empty message. announced_
    // then holds just A, so B is not removed again next time.
    if (!announced.count(topic)) out.push_back({topic, "", true, kQosWrites});
  }
  announced_ = std::move(announced);
  return out;
}

// Each pass takes one snapshot, applies waiting settings, then publishes discovery, links, tags
// and, when due, counters. Without a connection or a snapshot the pass does nothing, and the
// waiting settings and republish_ keep until a later one.
void MqttGateway::PublishLoop() {
  using Clock = std::chrono::steady_clock;
  auto next_counters = Clock::now();
  auto next_heartbeat = Clock::time_point::max();
  const auto heartbeat = std::chrono::seconds(settings_.heartbeat_s);
  std::vector<std::string> discovered;  // the tags of the last discovery, in order
  while (!stopping_) {
    const kalvera::Result<Snapshot> read = connected_ ? snapshot_() : Unexpected("not connected");
    if (read) {
      const Snapshot& snapshot = *read;
      const int64_t now = NowMs();
      {
        std::lock_guard<std::mutex> guard(lock_);
        // The exchange takes the value and leaves the empty state, so each change is applied once.
        if (!transport_.empty()) publication_.SetTransport(std::exchange(transport_, std::string()));
        if (deadbands_) publication_.SetDeadbands(*std::exchange(deadbands_, std::nullopt));
        if (looks_) {
          settings_.looks = *std::exchange(looks_, std::nullopt);
          publication_.SetLooks(settings_.looks);
          discovered.clear();  // announced again, under the tags' names and units
        }
      }
      const bool connection = republish_.exchange(false);
      // A heartbeat of 0 s turns the periodic repeat off; next_heartbeat then stays at the
      // maximum.
      if (connection || (heartbeat.count() > 0 && Clock::now() >= next_heartbeat)) {
        publication_.Forget();
        // Makes the counters due in this same pass.
        next_counters = Clock::now();
        next_heartbeat = heartbeat.count() > 0 ? Clock::now() + heartbeat : Clock::time_point::max();
      }
      std::vector<std::string> tags;
      for (const TagState& t : snapshot.tags) tags.push_back(t.address);
      // Announced on each new connection, and again when the line polls other tags.
      if (settings_.ha_discovery && (connection || tags != discovered)) {
        for (const MqttMessage& m : Discovery(snapshot)) Publish(m);
        discovered = std::move(tags);
      }
      for (const MqttMessage& m : publication_.LinkChanges(snapshot)) Publish(m);
      for (const MqttMessage& m : publication_.TagChanges(snapshot, now)) Publish(m);
      if (Clock::now() >= next_counters) {
        for (const MqttMessage& m : publication_.Counters(snapshot, now)) Publish(m);
        // Added to the time that was due, not to the present, so a late pass does not shift the
        // schedule.
        next_counters += std::chrono::milliseconds(settings_.counters_every_ms);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settings_.poll_ms));
  }
}

}  // namespace bench
