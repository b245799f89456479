// How the gateway's outputs show a tag beside its raw value: under its name, in its unit, as
// raw * scale + offset, written with `decimals` digits after the point when those are given.
// And the deadband: a value goes out (published, recorded) only when it moved by more than the
// tag's deadband, in raw units, from the value that went out last; without a deadband, when it
// changed at all.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "GatewayConfig.h"
#include "TagLook.h"

namespace gateway {

// The name the outputs give the tag: its own, else its address.
std::string DisplayName(const TagOptions& tag);
// Whether the tag has anything to show beyond its raw value: a name, a unit, a scale, an
// offset or decimals.
bool IsPresented(const TagOptions& tag);

// A raw value as a number: an integer or real as it is, a Boolean as 1 or 0; none for null.
std::optional<double> RawNumber(const nlohmann::json& raw);
// raw * scale + offset; none for null.
std::optional<double> ScaledValue(const TagOptions& tag, const nlohmann::json& raw);
// The scaled value rounded to the tag's decimals when it has them; none for null.
std::optional<double> ShownValue(const TagOptions& tag, const nlohmann::json& raw);
// The shown value as text: with exactly `decimals` digits after the point when the tag has
// them, else in up to 15 significant digits ("23.4", not "23.400000000000002"); empty for null.
std::string ShownText(const TagOptions& tag, const nlohmann::json& raw);

// How MQTT shows the presented ones among `tags`, by address.
bench::TagLooks LooksOf(const std::vector<TagOptions>& tags);
// Adds to each tag of a channel's state (bench::ChannelStateJson) that is presented among `tags`
// its "name", "unit", "shown" (the shown number; a Boolean or null as read) and "shownText" (the
// shown number with its decimals; empty when the value is no number), beside its raw "value".
void AddShown(const std::vector<TagOptions>& tags, nlohmann::json* state);

// The deadband of a line's tags, by index: what went out last of each.
class Deadband {
 public:
  explicit Deadband(std::vector<TagOptions> tags);

  // Whether `raw` differs enough from what went out last of tag `index` to go out: the tag's
  // first value, a change between null and a value, a change of a Boolean, or a number moved
  // by more than the deadband (by any amount without one).
  bool Moved(size_t index, const nlohmann::json& raw) const;
  // Moved; when it is, `raw` becomes what went out last. Tags past the list always go out.
  bool ShouldPublish(size_t index, const nlohmann::json& raw);
  // What went out last of tag `index`; null before anything did.
  const nlohmann::json& Last(size_t index) const;

 private:
  std::vector<TagOptions> tags_;
  std::vector<nlohmann::json> last_;
  std::vector<bool> sent_;
};

}  // namespace gateway
