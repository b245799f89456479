/*
 * Reads the kernel's JSON into a Snapshot and gives the reports their counter list and value text.
 */
#include "Snapshot.h"

#include "JsonText.h"

namespace bench {

kalvera::Result<Snapshot> ParseSnapshot(const std::string& text) {
  // Malformed text and fields of the wrong type both throw below this exception class, so either
  // ends as a failed Result.
  try {
    return nlohmann::json::parse(text).get<Snapshot>();
  } catch (const nlohmann::json::exception& e) {
    return kalvera::Unexpected(std::string("the kernel's snapshot cannot be read: ") + e.what());
  }
}

std::vector<Counter> Counters(const DeviceState& d) {
  // CSV header and row both follow this order.
  return {{"requests", d.requests},
          {"good", d.good},
          {"timeouts", d.timeouts},
          {"shortReplies", d.shortReplies},
          {"checksumErrors", d.checksumErrors},
          {"late", d.late},
          {"lineDown", d.lineDown},
          {"retries", d.retries}};
}

std::string ValueText(const TagState& tag) {
  if (tag.value.is_null()) return "-";
  if (tag.value.is_boolean()) return tag.value.get<bool>() ? "true" : "false";
  return JsonText(tag.value);
}

}  // namespace bench
