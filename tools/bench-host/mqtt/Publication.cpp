/*
 * Compares each snapshot with a record of what went out before and returns messages just for the
 * differences. Tags and links have separate records and separate "due" flags, so TagChanges and
 * LinkChanges can run in either order, and each clears its own flag. A returned message counts as
 * published at once, so a caller that drops one won't get it again until the content changes or
 * Forget() is called. Counters compares nothing and leaves the state alone.
 */
#include "Publication.h"

#include <algorithm>
#include <utility>

#include "ChannelState.h"
#include "JsonText.h"
#include "Topics.h"
#include "ValueBand.h"
#include "WallClock.h"

namespace bench {

std::string IsoTime(int64_t unix_ms) { return IsoTime(WallTime(std::chrono::milliseconds(unix_ms))); }

void Publication::SetLooks(TagLooks looks) {
  // The show function can't be compared, so it is left out; TagChanges notices its effect by
  // comparing texts. A tag added or removed also makes the ranges unequal, and one difference
  // makes every tag due, not just that one.
  auto same = [](const TagLooks::value_type& a, const TagLooks::value_type& b) {
    return a.first == b.first && a.second.name == b.second.name && a.second.unit == b.second.unit;
  };
  if (!std::equal(looks.begin(), looks.end(), looks_.begin(), looks_.end(), same)) tags_due_ = true;
  looks_ = std::move(looks);
}

std::vector<MqttMessage> Publication::TagChanges(const Snapshot& snapshot, int64_t now_ms) {
  std::vector<MqttMessage> out;
  const bool everything = std::exchange(tags_due_, false);
  std::map<std::string, Published> polled;
  for (const TagState& t : snapshot.tags) {
    // A tag skipped here is missing from `polled`, so if it was published before, its topics are
    // emptied below.
    if (!t.accepted || !FitsTopicLevel(t.address)) continue;
    Published now{t.value, std::string(), t.kind, t.link};
    const auto last = last_.find(t.address);
    const bool first = everything || last == last_.end();
    const auto band = bands_.find(t.address);
    // The comparison is with the value last published, not last read, so a slow drift adds up:
    // with a band of 5 and 100 published, 104 is held back and 106 goes out.
    const bool value = first || (band == bands_.end() ? last->second.value != now.value
                                                      : MovedPastBand(last->second.value, now.value, band->second));
    if (!value) now.value = last->second.value;  // held within its band: the topics keep what went out
    const auto look = looks_.find(t.address);
    const bool presented = look != looks_.end() && look->second.show;
    const bool number = presented && now.value.is_number();
    const ShownNumber shown = number ? look->second.show(now.value.get<double>()) : ShownNumber();
    now.text = number ? shown.text : JsonText(now.value);
    // Raw value and text can change apart: if 2341 and 2342 are both shown as "23.4", the value
    // topic stays silent while the JSON goes out with the new raw value.
    const bool text = first || last->second.text != now.text;
    const bool link = first || last->second.link != now.link;
    const std::string topic = TagTopic(prefix_, t.address);
    if (text) out.push_back({topic, now.text});
    if (link) out.push_back({topic + "/link", t.link ? "true" : "false"});
    // `last` may be the end iterator, but then `first` has made `value` true and the kind is not
    // looked at.
    if (value || text || link || last->second.kind != now.kind) {
      nlohmann::json full = {{"value", now.value},
                             {"kind", t.kind},
                             {"link", t.link},
                             {"time", t.age_ms ? nlohmann::json(IsoTime(now_ms - *t.age_ms)) : nlohmann::json()}};
      if (presented) {
        full["shown"] = number ? nlohmann::json(shown.value) : now.value;
        full["unit"] = look->second.unit;
        full["name"] = look->second.name;
      }
      out.push_back({topic + "/json", JsonText(full)});
    }
    polled[t.address] = now;
  }
  // Runs whether or not everything was due. It needs the old record, so last_ is replaced only
  // afterwards.
  for (const auto& [address, published] : last_) {
    if (polled.count(address)) continue;
    const std::string topic = TagTopic(prefix_, address);
    for (const std::string& gone : {topic, topic + "/link", topic + "/json"}) out.push_back({gone, ""});
  }
  last_ = std::move(polled);
  return out;
}

std::vector<MqttMessage> Publication::LinkChanges(const Snapshot& snapshot) {
  std::vector<MqttMessage> out;
  const bool everything = std::exchange(links_due_, false);
  std::map<std::string, bool> links;
  // Compares with the old links_ but records into the new map even when nothing is sent, so the
  // next call has every current link to compare with.
  auto add = [&](const std::string& topic, bool link) {
    const auto last = links_.find(topic);
    if (everything || last == links_.end() || last->second != link) out.push_back({topic, link ? "true" : "false"});
    links[topic] = link;
  };
  std::set<int> devices;
  for (const DeviceState& d : snapshot.devices) {
    add(DeviceLinkTopic(prefix_, d.slot), d.link);
    devices.insert(d.slot);
  }
  add(ChannelLinkTopic(prefix_), snapshot.comm_link);
  // A device no longer polled: its link and counters go from the broker.
  for (const int slot : devices_) {
    // Link topics are keyed by text in links_, so the slot numbers are kept separately to name
    // both topics that must be emptied.
    if (devices.count(slot)) continue;
    out.push_back({DeviceLinkTopic(prefix_, slot), ""});
    out.push_back({CountersTopic(prefix_, slot), ""});
  }
  links_ = std::move(links);
  devices_ = std::move(devices);
  return out;
}

std::vector<MqttMessage> Publication::Counters(const Snapshot& snapshot, int64_t now_ms) const {
  std::vector<MqttMessage> out;
  const std::string time = IsoTime(now_ms);
  for (const DeviceState& d : snapshot.devices) {
    nlohmann::json body = DeviceCounters(d);
    body["slot"] = d.slot;
    body["address"] = d.address;
    body["link"] = d.link;
    body["time"] = time;
    out.push_back({CountersTopic(prefix_, d.slot), JsonText(body)});
  }
  const nlohmann::json channel = {{"transport", transport_},
                                  {"commLink", snapshot.comm_link},
                                  {"scans", snapshot.scans},
                                  {"running", snapshot.running},
                                  {"time", time}};
  out.push_back({ChannelStateTopic(prefix_), JsonText(channel)});
  return out;
}

}  // namespace bench
