// How the MQTT gateway reaches its broker and what it publishes there. The broker password
// comes from a file or the environment only, never from the command line, and is never
// printed.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Result.h"
#include "TagLook.h"
#include "WriteCheck.h"

namespace bench {

using kalvera::Unexpected;

inline constexpr const char* kMqttPasswordVariable = "KALVERA_MQTT_PASSWORD";

struct BrokerUrl {
  std::string host;
  int port = 1883;  // 8883 for mqtts
  bool tls = false;
};

// "mqtt://HOST[:PORT]" or "mqtts://HOST[:PORT]" ("[::1]:1883" for IPv6); a user or password
// inside the URL is refused.
kalvera::Result<BrokerUrl> ParseBrokerUrl(const std::string& text);

// The first line of `path` (a file of at most 4096 bytes) without its line end; a failure names
// the path, never the contents.
kalvera::Result<std::string> ReadPasswordFile(const std::string& path);

// A topic prefix: levels of printable text, no wildcards, no empty level.
kalvera::Result<void> CheckTopicPrefix(const std::string& prefix);

struct MqttSettings {
  BrokerUrl broker;
  std::string prefix;               // e.g. "kalvera/ttyUSB0"
  std::string channel_name;         // e.g. "ttyUSB0"; names the discovered devices
  std::string transport;            // the channel's link text, shown in its state
  std::string client_id;            // empty: the broker's choice
  std::string ca_file;              // mqtts: empty for the system's certificates
  std::string cert_file, key_file;  // mqtts: a client certificate and its key (PEM), both or neither
  std::string user;
  std::string password;
  bool allow_writes = false;
  // What switches writes on, as a refused set message says it.
  std::string how_to_allow = "start kalvera-bench with --allow-writes";
  bool ha_discovery = false;
  int heartbeat_s = 0;                      // every value published again this often; 0: on change only
  std::map<std::string, double> deadbands;  // tag address -> a move of at most this (raw units) is not published
  TagLooks looks;                           // the presented tags, by address; none in the bench host
  std::string driver_version;               // the driver module's version, "5.0.2.1"; empty when unknown
  std::vector<RegisterRange> registers;     // the driver's register list, for the ranges it announces
  int poll_ms = 250;                        // how often the channel is looked at for changes
  int counters_every_ms = 5000;             // how often the devices' counters are published
  int keepalive_s = 30;
  int reconnect_min_s = 1, reconnect_max_s = 30;  // backoff between connection attempts, doubling
  // Takes each line the gateway has to say, `trouble` for a broker not reached, lost or
  // refusing; by default standard error, after "kalvera-bench: mqtt: ".
  std::function<void(bool trouble, const std::string& line)> log;
};

}  // namespace bench
