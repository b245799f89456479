// The one way the tools turn a JSON value into text (reports, the time series, the web view's
// answers, MQTT payloads). Text inside a value may come from a device, a file or the network;
// a byte that is not valid UTF-8 is written as U+FFFD instead of ending the program.
#pragma once
#include <string>
#include <string_view>

#include <utf8cpp/utf8.h>
#include <nlohmann/json.hpp>

namespace bench {

// Compact when `indent` is negative, else one member a line indented by that many spaces.
// Serves nlohmann::json and nlohmann::ordered_json alike.
template <class Json>
std::string JsonText(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Whether `text` is valid UTF-8, for outside input that is refused rather than repaired.
inline bool IsUtf8(std::string_view text) { return utf8::is_valid(text.begin(), text.end()); }

}  // namespace bench
