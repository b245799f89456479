/*
 * Parses JSON while a parser callback keeps a stack of the open objects and lists, from which a
 * repeated key gets its path, and strips "//" members from a value already parsed. The stack lives
 * for one call, so nothing is shared between calls.
 */
#include "JsonPaths.h"

#include <set>
#include <vector>

#include "ConfigFile.h"

namespace gateway {

namespace {

using nlohmann::json;

// Where the parser is: the open objects and lists from the document down.
struct Frame {
  bool object = true;
  std::string key;  // the member being read, in an object
  // Starts at -1 because next_item steps it before each item, which makes the first one 0.
  long index = -1;  // the item being read, in a list
  std::set<std::string> keys;
};

// Frames with key "lines", index 1 and key "timeout" add "lines", "[1]" and ".timeout" in turn.
std::string PathOf(const std::vector<Frame>& frames) {
  std::string path;
  for (const Frame& f : frames) {
    if (f.object) path += (path.empty() ? "" : ".") + f.key;
    else path += "[" + std::to_string(f.index) + "]";
  }
  return path;
}

}  // namespace

kalvera::Result<json> ParseJsonWithoutRepeats(const std::string& text) {
  std::vector<Frame> frames;
  std::string repeated;
  const auto next_item = [&frames] {
    if (!frames.empty() && !frames.back().object) ++frames.back().index;
  };
  const json::parser_callback_t track = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // Must come before the push: the new object or list is itself an item of the list around
        // it.
        next_item();
        frames.push_back(Frame{event == json::parse_event_t::object_start, {}, -1, {}});
        break;
      case json::parse_event_t::key:
        frames.back().key = parsed.get<std::string>();
        // insert reports false for a key already seen in this object; only the first repeat is
        // kept for the message.
        if (!frames.back().keys.insert(frames.back().key).second && repeated.empty()) repeated = PathOf(frames);
        break;
      case json::parse_event_t::value:
        next_item();
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        frames.pop_back();
        break;
    }
    // False would make the parser drop the value from the document.
    return true;
  };
  json doc;
  try {
    doc = json::parse(text, track);
  } catch (const json::parse_error& e) {
    return kalvera::Unexpected(bench::JsonParserMessage(e));
  }
  if (!repeated.empty()) return kalvera::Unexpected(repeated + ": the key is given twice");
  return doc;
}

json WithoutComments(const json& value) {
  if (value.is_object()) {
    json kept = json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      // The member goes with all that is beneath it, whatever its type.
      if (it.key() != "//") kept[it.key()] = WithoutComments(it.value());
    }
    return kept;
  }
  if (value.is_array()) {
    json kept = json::array();
    for (const json& item : value) kept.push_back(WithoutComments(item));
    return kept;
  }
  return value;
}

}  // namespace gateway
