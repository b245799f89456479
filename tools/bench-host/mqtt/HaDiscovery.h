// Home Assistant's MQTT discovery: a retained configuration per tag and per device counter under
// homeassistant/<component>/<gateway>/<entity>/config, so that a front end following that
// convention lists each as an entity of its device (one per slot, one for the channel). The
// ids name the gateway's prefix, the slot and the tag, so that gateways under other prefixes
// never overwrite each other's entries. Link states are connectivity binary sensors, parameters
// numbers when writes are on (sensors otherwise), counters diagnostic sensors, the rest sensors;
// a value is available while the gateway is online and its device answers.
// A presented tag is announced under its name and with its unit; a parameter whose shown value
// is rescaled is a number entity of its raw value, which is what its writes take.
#pragma once
#include <string>
#include <vector>

#include "MqttSettings.h"
#include "Publication.h"
#include "Snapshot.h"

namespace bench {

inline constexpr const char* kDiscoveryPrefix = "homeassistant";

// Letters, digits and '-' as they are, every other byte as '_' and its two hexadecimal digits:
// an id the convention allows, and never the same for two different texts
// ("kalvera/sim" -> "kalvera_2fsim").
std::string DiscoveryId(const std::string& text);

// Every configuration, and for each parameter an empty retained message under the component it
// does not have this time, which removes an entry that an earlier run left there.
std::vector<MqttMessage> DiscoveryMessages(const Snapshot& snapshot, const MqttSettings& settings);

}  // namespace bench
