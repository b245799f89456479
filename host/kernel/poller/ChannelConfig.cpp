/*
 * Turns a channel's JSON text into a ChannelConfig, or into the first error met. Member names are
 * checked before any value; then come transport and tags, which must be present, and then the
 * options, which keep the struct's defaults when absent. Everything gathers in one local result
 * that is returned only after the last check, so a bad text never yields a half-filled
 * configuration.
 */
#include "ChannelConfig.h"

#include <tuple>

#include <nlohmann/json.hpp>

#include "TransportSettings.h"

namespace poller {
namespace {

using nlohmann::json;

constexpr int32_t kMaxEveryMs = 86400000;  // a day

// Reads an integer member within [low, high] into `value`; absent members keep the default.
Result<void> ReadInt(const json& doc, const char* name, int32_t low, int32_t high, int32_t* value) {
  auto it = doc.find(name);
  // Only absence keeps the default: a member that is present but null is refused below.
  if (it == doc.end()) return {};
  // The range is tested on the JSON number before it is narrowed: 4294967296 would become 0 as an
  // int32_t and pass. A real such as 3.0 is refused too.
  if (!it->is_number_integer() || *it < low || *it > high)
    return Unexpected(std::string("\"") + name + "\" must be an integer from " + std::to_string(low) + " to " +
                      std::to_string(high));
  *value = it->get<int32_t>();
  return {};
}

// A tag is its address, or {"address": ..., "everyMs": its scan period}.
Result<void> ReadTag(const json& tag, ChannelConfig* config) {
  // A plain text entry is its own address; an object entry redirects this pointer, to null when it
  // has no address.
  const json* address = &tag;
  int32_t everyMs = 0;
  if (tag.is_object()) {
    for (auto it = tag.begin(); it != tag.end(); ++it) {
      if (it.key() != "address" && it.key() != "everyMs")
        return Unexpected("unknown member \"" + it.key() + "\" of a tag");
    }
    const auto found = tag.find("address");
    address = found == tag.end() ? nullptr : &*found;
    if (Result<void> read = ReadInt(tag, "everyMs", 0, kMaxEveryMs, &everyMs); !read) return read.Failure();
  }
  // The order matters: get<std::string>() throws on a value that is not a string.
  if (!address || !address->is_string() || address->get<std::string>().empty())
    return Unexpected("every entry of \"tags\" must be a non-empty text or {\"address\": text, \"everyMs\": n}");
  // Both lists grow together, and only after the entry has passed, so one index names a tag and
  // its period.
  config->tags.push_back(address->get<std::string>());
  config->tagEveryMs.push_back(everyMs);
  return {};
}

}  // namespace

Result<ChannelConfig> ParseChannelConfig(const std::string& text) {
  // With exceptions off, malformed text comes back as a discarded value instead of a throw.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return Unexpected("the channel definition is not a JSON object");
  }
  static const char* const kKnown[] = {"transport", "tags",          "lostAfter", "probeMs",  "probeMaxMs",
                                       "trace",     "traceMaxBytes", "traceNote", "traceDir", "scanMs"};
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    bool known = false;
    for (const char* name : kKnown) known = known || it.key() == name;
    if (!known) {
      return Unexpected("unknown member \"" + it.key() + "\"");
    }
  }
  ChannelConfig result;
  auto transport = doc.find("transport");
  if (transport == doc.end() || !transport->is_string()) {
    return Unexpected(
        "\"transport\" must be a text such as \"serial:/dev/pts/3:9600:8N1\", \"COM1:9600:8N1\" or "
        "\"tcp:127.0.0.1:4001\" (\"tcp:127.0.0.1:4001:9600\" with the converter's line speed)");
  }
  result.transport = transport->get<std::string>();
  // Parsed only to refuse a bad link early; the configuration keeps the text, not the settings.
  if (const Result<transport::Settings> parsed = transport::ParseSettings(result.transport); !parsed) {
    return Unexpected("\"transport\": " + parsed.Error());
  }
  auto tags = doc.find("tags");
  if (tags == doc.end() || !tags->is_array()) {
    return Unexpected("\"tags\" must be an array of tag addresses");
  }
  for (const json& tag : *tags) {
    if (Result<void> read = ReadTag(tag, &result); !read) return read.Failure();
  }
  for (const auto& [name, low, high, value] :
       {std::tuple{"lostAfter", 1, 1000, &result.lostAfter}, std::tuple{"probeMs", 10, 3600000, &result.probeMs},
        std::tuple{"probeMaxMs", 10, 3600000, &result.probeMaxMs}, std::tuple{"scanMs", 0, 600000, &result.scanMs}}) {
    if (Result<void> read = ReadInt(doc, name, low, high, value); !read) return read.Failure();
  }
  // Compared once defaults and given values are both in place: probeMs 90000 alone fails against
  // the default probeMaxMs of 60000. Equal values pass.
  if (result.probeMaxMs < result.probeMs) {
    return Unexpected("\"probeMaxMs\" must not be below \"probeMs\"");
  }
  if (auto it = doc.find("trace"); it != doc.end()) {
    if (!it->is_boolean()) {
      return Unexpected("\"trace\" must be true or false");
    }
    result.trace = it->get<bool>();
  }
  if (auto it = doc.find("traceDir"); it != doc.end()) {
    if (!it->is_string()) {
      return Unexpected("\"traceDir\" must be a directory name");
    }
    result.traceDir = it->get<std::string>();
  }
  if (auto it = doc.find("traceMaxBytes"); it != doc.end()) {
    // The shift needs the 64-bit one: 2^40 does not fit an int.
    constexpr int64_t kSmallest = 4096, kLargest = int64_t{1} << 40;
    if (!it->is_number_integer() || it->get<int64_t>() < kSmallest || it->get<int64_t>() > kLargest) {
      return Unexpected("\"traceMaxBytes\" must be an integer from 4096 to 2^40");
    }
    result.traceMaxBytes = it->get<int64_t>();
  }
  if (auto it = doc.find("traceNote"); it != doc.end()) {
    if (!it->is_string()) {
      return Unexpected("\"traceNote\" must be a text");
    }
    result.traceNote = it->get<std::string>();
  }
  return result;
}

}  // namespace poller
