// The MQTT gateway of one channel: publishes its tags on change (and all of them again every
// heartbeat, when there is one) and the devices' counters every few seconds under its prefix,
// keeps an availability topic with "offline" as its last will, and carries out parameter
// writes asked for on PREFIX/SLOT/TAG/set, answering on .../set/result. When the channel comes
// to poll other tags or devices, the topics and discovery entries of those it no longer polls
// are removed from the broker.
// It speaks MQTT 5, so that it sees whether a set message was published retained, even when
// it arrives live: such a message is refused, never carried out.
// It reconnects by itself, waiting longer after each failed attempt, and publishes everything
// again on each new connection.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MqttSettings.h"
#include "Publication.h"
#include "Snapshot.h"
#include "WriteResult.h"

struct mosquitto;
struct mosquitto_message;

namespace bench {

using SnapshotFunction = std::function<kalvera::Result<Snapshot>()>;
using WriteFunction = std::function<WriteResult(const std::string& tag, const std::string& value)>;

// A set message longer than this, in bytes, is refused unread.
constexpr size_t kMaxSetPayload = 64;

// A set message as it arrived: its topic, its payload (cut after kMaxSetPayload + 1 bytes, which
// is enough to refuse it) and whether it is one that the broker keeps retained.
struct SetRequest {
  std::string topic;
  std::string payload;
  bool retained = false;
};
SetRequest SetRequestOf(const char* topic, const void* payload, int length, bool retained);

class MqttGateway {
 public:
  MqttGateway(MqttSettings settings, SnapshotFunction snapshot, WriteFunction write);
  ~MqttGateway();
  MqttGateway(const MqttGateway&) = delete;
  MqttGateway& operator=(const MqttGateway&) = delete;

  // Sets up the client (last will, TLS, login) and starts connecting; a broker that is not there
  // yet is tried again with backoff. Fails with the reason when the settings cannot be used.
  kalvera::Result<void> Start();
  // Publishes "offline", disconnects and stops.
  void Stop();
  // The channel's link text from now on (a line that restarted on another one).
  void SetTransport(const std::string& transport);
  // The tags' deadbands from now on (a line that restarted with other tags).
  void SetDeadbands(const std::map<std::string, double>& bands);
  // How the presented tags are shown from now on, in their topics and discovery entries.
  void SetLooks(const TagLooks& looks);

  // The answer to a set message, for its PREFIX/SLOT/TAG/set/result: the write carried out and
  // judged when every rule allows it, else refused with the reason. Blocks while it writes.
  MqttMessage Answer(const SetRequest& request);

 private:
  static void OnConnect(mosquitto*, void* self, int rc);
  static void OnDisconnect(mosquitto*, void* self, int rc);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
  void NetworkLoop();
  void PublishLoop();
  void WriteLoop();
  void Publish(const MqttMessage& message);
  nlohmann::json CarryOut(const SetRequest& request);
  std::vector<MqttMessage> Discovery(const Snapshot& snapshot);

  MqttSettings settings_;
  SnapshotFunction snapshot_;
  WriteFunction write_;
  Publication publication_;
  mosquitto* client_ = nullptr;
  std::atomic<bool> connected_{false};
  std::atomic<int> refusal_{0};         // the broker's last refusal, told once
  std::atomic<int> sessions_{0};        // connections the broker accepted
  std::atomic<bool> republish_{false};  // a new connection: everything again
  std::atomic<bool> stopping_{false};   // the publisher and the writer end
  std::atomic<bool> leaving_{false};    // then the connection ends
  std::thread network_;
  std::thread publisher_;
  std::thread writer_;
  std::set<std::string> announced_;  // the discovery entries last published; the publisher's own
  std::mutex lock_;                  // guards what follows
  std::condition_variable wake_;
  std::deque<SetRequest> sets_;
  std::string transport_;                                   // a new link text for the publisher; empty: none
  std::optional<std::map<std::string, double>> deadbands_;  // new deadbands for the publisher
  std::optional<TagLooks> looks_;                           // new looks for the publisher
};

}  // namespace bench
