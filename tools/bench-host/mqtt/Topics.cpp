/*
 * Builds the topic names under a prefix and, for set messages, works back from a topic to its tag.
 * Both directions take the slot level from the same helper, so a tag can be written only under the
 * level where it is published. Nothing here keeps state.
 */
#include "Topics.h"

#include "TagAddress.h"

namespace bench {

namespace {

// An address without a slot goes under "channel", beside the channel's own state and link.
std::string SlotLevel(const std::string& address) {
  const auto slot = SlotOfTag(address);
  return slot ? std::to_string(*slot) : "channel";
}

}  // namespace

std::string AvailabilityTopic(const std::string& prefix) { return prefix + "/availability"; }
std::string TagTopic(const std::string& prefix, const std::string& address) {
  return prefix + "/" + SlotLevel(address) + "/" + address;
}
std::string CountersTopic(const std::string& prefix, int slot) {
  return prefix + "/" + std::to_string(slot) + "/counters";
}
std::string ChannelStateTopic(const std::string& prefix) { return prefix + "/channel/state"; }
std::string DeviceLinkTopic(const std::string& prefix, int slot) {
  return prefix + "/" + std::to_string(slot) + "/link";
}
std::string ChannelLinkTopic(const std::string& prefix) { return prefix + "/channel/link"; }
std::string LinkTopicOfTag(const std::string& prefix, const std::string& address) {
  return prefix + "/" + SlotLevel(address) + "/link";
}
// Each '+' matches exactly one level, so the answers on .../set/result, one level deeper, do not
// come back through this subscription.
std::string SetSubscription(const std::string& prefix) { return prefix + "/+/+/set"; }

bool FitsTopicLevel(const std::string& text) {
  if (text.empty()) return false;
  // Read as unsigned, so that UTF-8 bytes from 0x80 up pass instead of turning negative and
  // failing the 0x20 test.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '+' || c == '#') return false;
  }
  return true;
}

kalvera::Result<std::string> TagOfSetTopic(const std::string& prefix, const std::string& topic) {
  const std::string head = prefix + "/";
  const std::string tail = "/set";
  // The length is tested first, so the subtraction can't wrap and head and tail can't overlap.
  // With prefix "p", "p/3/T/set" leaves "3/T".
  if (topic.size() <= head.size() + tail.size() || topic.compare(0, head.size(), head) != 0 ||
      topic.compare(topic.size() - tail.size(), tail.size(), tail) != 0) {
    return Unexpected("not a set topic of this gateway");
  }
  const std::string levels = topic.substr(head.size(), topic.size() - head.size() - tail.size());
  const size_t slash = levels.find('/');
  if (slash == std::string::npos || levels.find('/', slash + 1) != std::string::npos) {
    return Unexpected("a set topic is " + head + "SLOT/TAG/set");
  }
  const std::string tag = levels.substr(slash + 1);
  if (levels.substr(0, slash) != SlotLevel(tag)) {
    return Unexpected("tag " + tag + " is under " + head + SlotLevel(tag) + "/, not " + head + levels.substr(0, slash) +
                      "/");
  }
  return tag;
}

}  // namespace bench
