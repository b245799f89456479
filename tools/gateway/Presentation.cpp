/*
 * Turns raw tag values into what the outputs show, and decides when a value has moved enough to go
 * out. RawNumber, ScaledValue, ShownValue and ShownText each build on the one before and pass on
 * "no number"; LooksOf and AddShown apply them to whole lists. Deadband stands apart: it compares
 * raw values and remembers by index what went out.
 */
#include "Presentation.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ValueBand.h"

namespace gateway {

std::string DisplayName(const TagOptions& tag) { return tag.name.empty() ? tag.address : tag.name; }

bool IsPresented(const TagOptions& tag) {
  return !tag.name.empty() || !tag.unit.empty() || tag.scale != 1 || tag.offset != 0 || tag.decimals.has_value();
}

std::optional<double> RawNumber(const nlohmann::json& raw) {
  if (raw.is_boolean()) return raw.get<bool>() ? 1.0 : 0.0;
  if (raw.is_number()) return raw.get<double>();
  return std::nullopt;
}

std::optional<double> ScaledValue(const TagOptions& tag, const nlohmann::json& raw) {
  const std::optional<double> number = RawNumber(raw);
  if (!number) return std::nullopt;
  return *number * tag.scale + tag.offset;
}

std::optional<double> ShownValue(const TagOptions& tag, const nlohmann::json& raw) {
  const std::optional<double> scaled = ScaledValue(tag, raw);
  if (!scaled || !tag.decimals) return scaled;
  const double unit = std::pow(10.0, *tag.decimals);
  // With 1 decimal, 23.46 becomes 234.6, then 235, then 23.5. Halves round away from zero.
  return std::round(*scaled * unit) / unit;
}

std::string ShownText(const TagOptions& tag, const nlohmann::json& raw) {
  const std::optional<double> shown = ShownValue(tag, raw);
  if (!shown) return std::string();
  // Rounding to no digits after the point may leave -0.
  const double value = *shown == 0 ? 0.0 : *shown;
  if (tag.decimals) return fmt::format("{:.{}f}", value, *tag.decimals);
  return fmt::format("{:.15g}", value);
}

bench::TagLooks LooksOf(const std::vector<TagOptions>& tags) {
  bench::TagLooks looks;
  for (const TagOptions& tag : tags) {
    if (!IsPresented(tag)) continue;
    // The tag is captured by copy, since the function is kept in the result and may outlive
    // `tags`.
    auto show = [tag](double raw) { return bench::ShownNumber{*ShownValue(tag, raw), ShownText(tag, raw)}; };
    looks[tag.address] = {DisplayName(tag), tag.unit, tag.scale != 1 || tag.offset != 0, show};
  }
  return looks;
}

void AddShown(const std::vector<TagOptions>& tags, nlohmann::json* state) {
  if (!state->contains("tags")) return;
  for (nlohmann::json& t : (*state)["tags"]) {
    const auto tag = std::find_if(tags.begin(), tags.end(),
                                  [&t](const TagOptions& o) { return t.value("address", std::string()) == o.address; });
    if (tag == tags.end() || !IsPresented(*tag)) continue;
    const nlohmann::json& raw = t["value"];
    // A Boolean is no number here, though RawNumber would make it 1 or 0: it is shown as read,
    // with an empty text.
    const bool number = raw.is_number();
    t["name"] = DisplayName(*tag);
    t["unit"] = tag->unit;
    t["shown"] = number ? nlohmann::json(*ShownValue(*tag, raw)) : raw;
    t["shownText"] = number ? ShownText(*tag, raw) : std::string();
  }
}

Deadband::Deadband(std::vector<TagOptions> tags)
    : tags_(std::move(tags)), last_(tags_.size()), sent_(tags_.size(), false) {}

bool Deadband::Moved(size_t index, const nlohmann::json& raw) const {
  // Without `sent_`, a first value of null would look unchanged against the null that `last_`
  // starts with.
  if (index >= tags_.size() || !sent_[index]) return true;
  return bench::MovedPastBand(last_[index], raw, tags_[index].deadband.value_or(0));
}

bool Deadband::ShouldPublish(size_t index, const nlohmann::json& raw) {
  if (!Moved(index, raw)) return false;
  if (index < tags_.size()) {
    // Stored only when the value goes out, so slow drift adds up: with a deadband of 5 and 100
    // sent, 103 is held back and 106 goes out.
    last_[index] = raw;
    sent_[index] = true;
  }
  return true;
}

const nlohmann::json& Deadband::Last(size_t index) const {
  static const nlohmann::json kNull;
  return index < last_.size() ? last_[index] : kNull;
}

}  // namespace gateway
