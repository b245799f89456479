// How the MQTT gateway shows a tag that its program presents: under a name, in a unit, its raw
// numbers shaped for people. The gateway's configuration gives these; the bench host presents
// nothing and publishes every value as read.
#pragma once
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace bench {

// A raw number as shown: the shown number, and its text with the tag's decimals ("23.40").
struct ShownNumber {
  double value = 0;
  std::string text;
};

struct TagLook {
  std::string name;  // the tag's own name, else its address
  std::string unit;  // empty: none
  // Whether the shown number is in other units than the raw one (a scale or an offset), so that
  // it must not be written back as a raw value.
  bool rescaled = false;
  std::function<ShownNumber(double raw)> show;
};

using TagLooks = std::map<std::string, TagLook>;  // by tag address

}  // namespace bench
