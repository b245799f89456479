#include "ChannelConfig.h"

#include <nlohmann/json.hpp>

#include "TransportSettings.h"

namespace poller {
namespace {

using nlohmann::json;

constexpr int32_t kMaxEveryMs = 86400000;  // a day

// Reads an integer member within [low, high]; absent members keep the default.
bool ReadInt(const json& doc, const char* name, int32_t low, int32_t high, int32_t* value, std::string* error) {
  auto it = doc.find(name);
  if (it == doc.end()) return true;
  if (!it->is_number_integer() || *it < low || *it > high) {
    *error =
        std::string("\"") + name + "\" must be an integer from " + std::to_string(low) + " to " + std::to_string(high);
    return false;
  }
  *value = it->get<int32_t>();
  return true;
}

// A tag is its address, or {"address": ..., "everyMs": its scan period}.
bool ReadTag(const json& tag, ChannelConfig* config, std::string* error) {
  const json* address = &tag;
  int32_t everyMs = 0;
  if (tag.is_object()) {
    for (auto it = tag.begin(); it != tag.end(); ++it) {
      if (it.key() != "address" && it.key() != "everyMs") {
        *error = "unknown member \"" + it.key() + "\" of a tag";
        return false;
      }
    }
    const auto found = tag.find("address");
    address = found == tag.end() ? nullptr : &*found;
    if (!ReadInt(tag, "everyMs", 0, kMaxEveryMs, &everyMs, error)) return false;
  }
  if (!address || !address->is_string() || address->get<std::string>().empty()) {
    *error = "every entry of \"tags\" must be a non-empty text or {\"address\": text, \"everyMs\": n}";
    return false;
  }
  config->tags.push_back(address->get<std::string>());
  config->tagEveryMs.push_back(everyMs);
  return true;
}

}  // namespace

bool ParseChannelConfig(const std::string& text, ChannelConfig* config, std::string* error) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    *error = "the channel definition is not a JSON object";
    return false;
  }
  static const char* const kKnown[] = {"transport", "tags",          "lostAfter", "probeMs",  "probeMaxMs",
                                       "trace",     "traceMaxBytes", "traceNote", "traceDir", "scanMs"};
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    bool known = false;
    for (const char* name : kKnown) known = known || it.key() == name;
    if (!known) {
      *error = "unknown member \"" + it.key() + "\"";
      return false;
    }
  }
  ChannelConfig result;
  auto transport = doc.find("transport");
  if (transport == doc.end() || !transport->is_string()) {
    *error =
        "\"transport\" must be a text such as \"serial:/dev/pts/3:9600:8N1\", \"COM1:9600:8N1\" or "
        "\"tcp:127.0.0.1:4001\" (\"tcp:127.0.0.1:4001:9600\" with the converter's line speed)";
    return false;
  }
  result.transport = transport->get<std::string>();
  transport::Settings parsed;
  std::string why;
  if (!transport::ParseSettings(result.transport, &parsed, &why)) {
    *error = "\"transport\": " + why;
    return false;
  }
  auto tags = doc.find("tags");
  if (tags == doc.end() || !tags->is_array()) {
    *error = "\"tags\" must be an array of tag addresses";
    return false;
  }
  for (const json& tag : *tags) {
    if (!ReadTag(tag, &result, error)) return false;
  }
  if (!ReadInt(doc, "lostAfter", 1, 1000, &result.lostAfter, error) ||
      !ReadInt(doc, "probeMs", 10, 3600000, &result.probeMs, error) ||
      !ReadInt(doc, "probeMaxMs", 10, 3600000, &result.probeMaxMs, error) ||
      !ReadInt(doc, "scanMs", 0, 600000, &result.scanMs, error)) {
    return false;
  }
  if (result.probeMaxMs < result.probeMs) {
    *error = "\"probeMaxMs\" must not be below \"probeMs\"";
    return false;
  }
  if (auto it = doc.find("trace"); it != doc.end()) {
    if (!it->is_boolean()) {
      *error = "\"trace\" must be true or false";
      return false;
    }
    result.trace = it->get<bool>();
  }
  if (auto it = doc.find("traceDir"); it != doc.end()) {
    if (!it->is_string()) {
      *error = "\"traceDir\" must be a directory name";
      return false;
    }
    result.traceDir = it->get<std::string>();
  }
  if (auto it = doc.find("traceMaxBytes"); it != doc.end()) {
    constexpr int64_t kSmallest = 4096, kLargest = int64_t{1} << 40;
    if (!it->is_number_integer() || it->get<int64_t>() < kSmallest || it->get<int64_t>() > kLargest) {
      *error = "\"traceMaxBytes\" must be an integer from 4096 to 2^40";
      return false;
    }
    result.traceMaxBytes = it->get<int64_t>();
  }
  if (auto it = doc.find("traceNote"); it != doc.end()) {
    if (!it->is_string()) {
      *error = "\"traceNote\" must be a text";
      return false;
    }
    result.traceNote = it->get<std::string>();
  }
  *config = std::move(result);
  return true;
}

}  // namespace poller
