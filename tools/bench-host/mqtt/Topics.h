// The gateway's topics under its prefix:
//   PREFIX/availability              "online" / "offline" (the last will), retained
//   PREFIX/SLOT/TAG                  the tag's value: a number, true, false or null, retained
//   PREFIX/SLOT/TAG/link             "true" / "false", retained
//   PREFIX/SLOT/TAG/json             {"value", "link", "kind", "time"}, retained; a presented tag
//                                    adds "shown", "unit" and "name" (TagLook.h)
//   PREFIX/SLOT/counters             the device's counters as JSON, retained
//   PREFIX/SLOT/link                 "true" / "false": whether the device answers, retained
//   PREFIX/channel/link              "true" / "false": whether the channel's line is up, retained
//   PREFIX/channel/state             the channel: transport, link, rounds, as JSON, retained
//   PREFIX/SLOT/TAG/set              a value to write (PARM tags), QoS 1
//   PREFIX/SLOT/TAG/set/result       the write's outcome as JSON, QoS 1
// SLOT is the tag's device slot, or "channel" for tags that name none (COMMLINK, PV0); TAG is
// the tag address as configured ("PARM1:25").
#pragma once
#include <string>

#include "Result.h"

namespace bench {

using kalvera::Unexpected;

std::string AvailabilityTopic(const std::string& prefix);
std::string TagTopic(const std::string& prefix, const std::string& address);
std::string CountersTopic(const std::string& prefix, int slot);
std::string ChannelStateTopic(const std::string& prefix);
std::string DeviceLinkTopic(const std::string& prefix, int slot);
std::string ChannelLinkTopic(const std::string& prefix);
// PREFIX/SLOT/link of the tag's device, or PREFIX/channel/link for a tag that names none.
std::string LinkTopicOfTag(const std::string& prefix, const std::string& address);
std::string SetSubscription(const std::string& prefix);  // PREFIX/+/+/set

// Whether a tag address can stand in a topic level (no wildcard, separator or control byte).
bool FitsTopicLevel(const std::string& text);

// The tag address of a PREFIX/SLOT/TAG/set topic whose SLOT is the tag's own; the reason
// otherwise.
kalvera::Result<std::string> TagOfSetTopic(const std::string& prefix, const std::string& topic);

}  // namespace bench
