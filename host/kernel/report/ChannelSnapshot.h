// A channel's state as the reference kernel reports it in its snapshot and a host reads it
// back: each tag's value and link, each device's link and counters, the channel's figures.
// Ages and times in milliseconds. The JSON form is defined once, below: the kernel writes every
// member; reading requires the members that make a snapshot (the scan count, the channel's
// link, the tags and devices with their addresses and counters) and takes the others as they
// are when the kernel does not say.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DeviceCounters.h"
#include "OptionalJson.h"
#include "ReplyTimes.h"

namespace kernel_report {

struct TagState {
  std::string address;
  bool accepted = false;
  nlohmann::json value;        // a number, true/false, or null
  std::string kind = "empty";  // "int", "real", "bool", "empty"
  bool link = false;
  std::optional<int64_t> age_ms;  // none before the first update
};

struct DeviceState : DeviceCounters {
  int slot = 0;
  int address = 0;
  bool link = false;
  int timeout_ms = 0;  // the device's effective time-out now; 0 when the kernel does not say
  // How the line behaved around the device's replies, beyond the counters; empty and 0 when the
  // kernel does not say.
  ReplyTimes reply_times;                // from each request to its reply, in time or late
  uint64_t stray_bytes = 0;              // bytes heard outside reply frames (beyond a reply's ten, after a failed one)
  uint64_t overlong_replies = 0;         // of the checksum errors, the frames followed by more bytes than a reply has
  std::optional<int64_t> next_probe_ms;  // a lost device: how soon it is probed next; none otherwise
};

struct Snapshot {
  int channel = 0;
  uint64_t scans = 0;
  bool running = false;
  bool comm_link = false;
  std::vector<TagState> tags;
  std::vector<DeviceState> devices;
  uint64_t writes_done = 0;
  uint64_t writes_failed = 0;
  std::string log_file;
  std::string device_name;
  std::string line_error;    // the last transport failure, empty while the line works
  std::string trace_error;   // the first failure to write the trace, empty while it is written
  double driver_micros = 0;  // time the kernel spent inside the driver's callbacks, in µs
  int round_limit_ms = 0;    // the longest a round may take by the poll's timing; 0 when not said
  // The times of the last rounds (at most 64, oldest first), each from its start to the next
  // one's, in µs, and how many rounds were timed so far: the last entry is the one counted last.
  std::vector<int64_t> round_micros;
  uint64_t rounds_timed = 0;
};

inline void to_json(nlohmann::json& j, const TagState& t) {
  j = {{"address", t.address}, {"accepted", t.accepted}, {"value", t.value},
       {"kind", t.kind},       {"link", t.link},         {"ageMs", t.age_ms}};
}

inline void from_json(const nlohmann::json& j, TagState& t) {
  const TagState unsaid;
  j.at("address").get_to(t.address);
  j.at("accepted").get_to(t.accepted);
  t.value = j.value("value", unsaid.value);
  t.kind = j.value("kind", unsaid.kind);
  t.link = j.value("link", unsaid.link);
  const auto age = j.find("ageMs");
  t.age_ms = age != j.end() && age->is_number() ? std::optional<int64_t>(age->get<int64_t>()) : unsaid.age_ms;
}

inline void to_json(nlohmann::json& j, const DeviceState& d) {
  j = static_cast<const DeviceCounters&>(d);
  j["slot"] = d.slot;
  j["address"] = d.address;
  j["link"] = d.link;
  j["timeoutMs"] = d.timeout_ms;
  j["replyTimes"] = d.reply_times;
  j["strayBytes"] = d.stray_bytes;
  j["overlongReplies"] = d.overlong_replies;
  j["nextProbeMs"] = d.next_probe_ms;
}

inline void from_json(const nlohmann::json& j, DeviceState& d) {
  const DeviceState unsaid;
  j.get_to(static_cast<DeviceCounters&>(d));
  j.at("slot").get_to(d.slot);
  j.at("address").get_to(d.address);
  d.link = j.value("link", unsaid.link);
  d.timeout_ms = j.value("timeoutMs", unsaid.timeout_ms);
  d.reply_times = j.value("replyTimes", unsaid.reply_times);
  d.stray_bytes = j.value("strayBytes", unsaid.stray_bytes);
  d.overlong_replies = j.value("overlongReplies", unsaid.overlong_replies);
  const auto probe = j.find("nextProbeMs");
  d.next_probe_ms =
      probe != j.end() && probe->is_number() ? std::optional<int64_t>(probe->get<int64_t>()) : std::nullopt;
}

inline void to_json(nlohmann::json& j, const Snapshot& s) {
  j = {{"channel", s.channel},
       {"running", s.running},
       {"scans", s.scans},
       {"roundLimitMs", s.round_limit_ms},
       {"roundsTimed", s.rounds_timed},
       {"roundMicros", s.round_micros},
       {"commLink", s.comm_link},
       {"tags", s.tags},
       {"devices", s.devices},
       {"writesDone", s.writes_done},
       {"writesFailed", s.writes_failed},
       {"driverMicros", s.driver_micros},
       {"logFile", s.log_file},
       {"deviceName", s.device_name},
       {"lineError", s.line_error},
       {"traceError", s.trace_error}};
}

inline void from_json(const nlohmann::json& j, Snapshot& s) {
  const Snapshot unsaid;
  j.at("scans").get_to(s.scans);
  j.at("commLink").get_to(s.comm_link);
  j.at("tags").get_to(s.tags);
  j.at("devices").get_to(s.devices);
  s.channel = j.value("channel", unsaid.channel);
  s.running = j.value("running", unsaid.running);
  s.writes_done = j.value("writesDone", unsaid.writes_done);
  s.writes_failed = j.value("writesFailed", unsaid.writes_failed);
  s.log_file = j.value("logFile", unsaid.log_file);
  s.device_name = j.value("deviceName", unsaid.device_name);
  s.line_error = j.value("lineError", unsaid.line_error);
  s.trace_error = j.value("traceError", unsaid.trace_error);
  s.driver_micros = j.value("driverMicros", unsaid.driver_micros);
  s.round_limit_ms = j.value("roundLimitMs", unsaid.round_limit_ms);
  s.rounds_timed = j.value("roundsTimed", unsaid.rounds_timed);
  s.round_micros = j.value("roundMicros", unsaid.round_micros);
}

}  // namespace kernel_report
