/*
 * Converts the kernel's JSON text into the snapshot structures, and those into counters and value
 * text for reports. Parsing fills a local object that is moved to the caller once all of it has
 * been read, so a failure leaves the caller's snapshot unchanged. Fields read with at() are
 * required, while those read with value() fall back to a default when absent.
 */
#include "Snapshot.h"

namespace bench {

bool ParseSnapshot(const std::string& text, Snapshot* snapshot, std::string* error) {
  try {
    // Syntax errors, missing required keys and wrong types throw from the one exception family
    // caught below. A value() field that is present with an unusable type throws too, rather than
    // taking its default.
    const nlohmann::json doc = nlohmann::json::parse(text);
    Snapshot s;
    s.scans = doc.at("scans").get<uint64_t>();
    s.running = doc.value("running", false);
    s.comm_link = doc.at("commLink").get<bool>();
    for (const auto& t : doc.at("tags")) {
      TagState tag;
      tag.address = t.at("address").get<std::string>();
      tag.accepted = t.at("accepted").get<bool>();
      tag.value = t.value("value", nlohmann::json());
      tag.kind = t.value("kind", std::string("empty"));
      tag.link = t.value("link", false);
      // A missing or null age leaves age_ms empty, which keeps it apart from an age of 0.
      if (t.contains("ageMs") && t["ageMs"].is_number()) tag.age_ms = t["ageMs"].get<int64_t>();
      s.tags.push_back(std::move(tag));
    }
    for (const auto& d : doc.at("devices")) {
      DeviceState device;
      device.slot = d.at("slot").get<int>();
      device.address = d.at("address").get<int>();
      device.link = d.value("link", false);
      device.requests = d.at("requests").get<uint64_t>();
      device.good = d.at("good").get<uint64_t>();
      device.timeouts = d.at("timeouts").get<uint64_t>();
      device.checksum_errors = d.at("checksumErrors").get<uint64_t>();
      device.retries = d.at("retries").get<uint64_t>();
      device.short_replies = d.value("shortReplies", uint64_t{0});
      device.late = d.value("late", uint64_t{0});
      device.line_down = d.value("lineDown", uint64_t{0});
      device.timeout_ms = d.value("timeoutMs", 0);
      s.devices.push_back(device);
    }
    s.log_file = doc.value("logFile", std::string());
    s.driver_micros = doc.value("driverMicros", 0.0);
    s.round_limit_ms = doc.value("roundLimitMs", 0);
    *snapshot = std::move(s);
    return true;
  } catch (const nlohmann::json::exception& e) {
    *error = std::string("the kernel's snapshot cannot be read: ") + e.what();
    return false;
  }
}

std::vector<Counter> Counters(const DeviceState& d) {
  return {{"requests", d.requests},       {"good", d.good}, {"timeouts", d.timeouts},
          {"shortReplies", d.short_replies}, {"checksumErrors", d.checksum_errors}, {"late", d.late},
          {"lineDown", d.line_down},       {"retries", d.retries}};
}

std::string ValueText(const TagState& tag) {
  if (tag.value.is_null()) return "-";
  if (tag.value.is_boolean()) return tag.value.get<bool>() ? "true" : "false";
  // Invalid UTF-8 is replaced, because the default strict handler would throw out of this
  // function.
  return tag.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace bench
