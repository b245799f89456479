// What the gateway publishes for a channel's state (see Topics.h): each topic of a tag when its
// own content changed since the last look (the value topic when its text did, the link topic
// when the link did, the JSON topic when either, the raw value or the kind did), the links of
// the devices and the channel when they changed, and the devices' counters. Times are Unix
// milliseconds, shown as UTC ISO 8601 texts.
// A presented tag (TagLook.h) has its shown number in its value topic, and its JSON carries the
// raw value as "value" (as for every tag) with "shown", "unit" and "name" beside it; a Boolean or
// null value is published as read.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Snapshot.h"
#include "TagLook.h"

namespace bench {

struct MqttMessage {
  std::string topic;
  std::string payload;
  bool retain = true;
  int qos = 0;
};

// "2026-12-22T07:45:01.123Z".
std::string IsoTime(int64_t unix_ms);

class Publication {
 public:
  Publication(std::string prefix, std::string transport)
      : prefix_(std::move(prefix)), transport_(std::move(transport)) {}

  // The channel's link text, as its state shows it from now on.
  void SetTransport(std::string transport) { transport_ = std::move(transport); }
  // The tags' deadbands by address, in raw units: a value that moved by no more than its band
  // from the one published last is held back (its topics keep that one) until it moves further,
  // or everything goes again. Tags without one are published on every change.
  void SetDeadbands(std::map<std::string, double> bands) { bands_ = std::move(bands); }
  // How the presented tags are shown from now on. A tag shown under another name or unit has its
  // topics published again with the next TagChanges; one shown otherwise, those whose text
  // that changes.
  void SetLooks(TagLooks looks);

  // The value, link and JSON messages of every accepted tag whose topic's content changed since
  // the last call; all of them after Forget(). A tag published before that the snapshot no
  // longer polls has its topics emptied (an empty retained message removes what the broker
  // kept). A tag's time is when it was read.
  std::vector<MqttMessage> TagChanges(const Snapshot& snapshot, int64_t now_ms);
  // The link of each device and of the channel, as "true" / "false", where it changed since the
  // last call; all of them after Forget(). A device published before that the snapshot no
  // longer has gets its link and counters topics emptied.
  std::vector<MqttMessage> LinkChanges(const Snapshot& snapshot);
  // Each device's counters and the channel's state.
  std::vector<MqttMessage> Counters(const Snapshot& snapshot, int64_t now_ms) const;
  // Everything is published again with the next calls: after a new connection, and at every
  // heartbeat. What was published is kept, so that a tag that goes meanwhile is still emptied.
  void Forget() { tags_due_ = links_due_ = true; }

 private:
  struct Published {
    nlohmann::json value;  // raw
    std::string text;      // the value topic's payload
    std::string kind;
    bool link = false;
  };

  std::string prefix_;
  std::string transport_;
  bool tags_due_ = true;                   // the next TagChanges publishes every tag's topics
  bool links_due_ = true;                  // the next LinkChanges publishes every link
  std::map<std::string, Published> last_;  // tag -> as last published
  std::map<std::string, double> bands_;    // tag -> its deadband
  TagLooks looks_;                         // tag -> how it is shown, when it is presented
  std::map<std::string, bool> links_;      // link topic -> as last published
  std::set<int> devices_;                  // the slots whose topics were published
};

}  // namespace bench
