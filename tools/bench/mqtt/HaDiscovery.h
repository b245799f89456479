// Home Assistant's MQTT discovery: one retained configuration per tag under
// homeassistant/<component>/kalvera_<channel>/<tag>/config, so that a front end following that
// convention lists each tag as an entity of its device (one per slot, one for the channel):
// link states as binary sensors, parameters as numbers when writes are on, the rest as sensors.
#pragma once
#include <string>
#include <vector>

#include "MqttSettings.h"
#include "Publication.h"
#include "Snapshot.h"

namespace bench {

inline constexpr const char* kDiscoveryPrefix = "homeassistant";

std::vector<MqttMessage> DiscoveryMessages(const Snapshot& snapshot, const MqttSettings& settings);

}  // namespace bench
