/*
 * Splits the text of a tag address into form, upper-case name, slot and levels, and answers the
 * lookup and comparison helpers from that parse. ParseTagAddress tries the channel link names
 * first, then a device link, then a register address. Slots and levels go through the same number
 * reader, so signs, leading zeros and "$" digits mean the same in both. Nothing is kept between
 * calls: each helper that needs the parts parses its text again.
 */
#include "TagAddress.h"

#include <cstdint>

#include "platform/hexdigits.h"

namespace bench {

namespace {

constexpr int kLargestSlot = 255;

bool IsNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// Changes ASCII letters only, byte for byte, so the result is as long as the input and an index
// into one fits the other.
std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// A number as addresses write it: an optional sign, then decimal digits or "$" and hexadecimal
// ones. Nothing for any other text and for a value below 0 (the driver's "none").
std::optional<int> AddressNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  // Tested after the prefixes are gone, so a lone "-" or "$" is refused like an empty text.
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    const int digit = plat::HexDigitValue(static_cast<unsigned char>(c));
    // Refuses letters in a decimal number: "1A" fails where "$1A" gives 26.
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * base + digit;
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
    if (value > INT32_MAX) return std::nullopt;
  }
  // "-0" passes as 0, while "-1" is refused.
  if (negative && value != 0) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<int> Slot(std::string_view text) {
  const std::optional<int> slot = AddressNumber(text);
  if (!slot || *slot > kLargestSlot) return std::nullopt;
  return slot;
}

bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// "DEVICELINK5:" and "ENDEVICELINK5:": the keyword, the slot, a final ':'.
std::optional<TagAddress> DeviceLink(std::string_view text, const std::string& upper) {
  const char* keyword = StartsWith(upper, "ENDEVICELINK") ? "ENDEVICELINK" : "DEVICELINK";
  const size_t length = std::string_view(keyword).size();
  // The 2 stands for at least one slot character and the ':'. "DEVICELINK5:" has 12 characters and
  // a keyword of 10, which leaves "5" for the slot. A keyword further inside the text fails here.
  if (!StartsWith(upper, keyword) || text.size() < length + 2 || text.back() != ':') return std::nullopt;
  const std::optional<int> slot = Slot(text.substr(length, text.size() - length - 1));
  if (!slot) return std::nullopt;
  return TagAddress{TagAddress::Form::DeviceLink, keyword, slot, {}};
}

}  // namespace

bool operator==(const TagAddress& a, const TagAddress& b) {
  return a.form == b.form && a.name == b.name && a.slot == b.slot && a.levels == b.levels;
}

std::optional<TagAddress> ParseTagAddress(std::string_view text) {
  const std::string upper = UpperCase(text);
  if (upper == "COMMLINK" || upper == "ENCOMMLINK") return TagAddress{TagAddress::Form::ChannelLink, upper, {}, {}};
  // The driver reads every address that holds the keyword as a device link.
  if (upper.find("DEVICELINK") != std::string::npos) return DeviceLink(text, upper);

  size_t name = 0;
  while (name < text.size() && IsNameChar(text[name])) ++name;
  if (name == 0) return std::nullopt;
  TagAddress address{TagAddress::Form::Register, upper.substr(0, name), {}, {}};
  std::string_view rest = text.substr(name);
  const size_t colon = rest.find(':');
  // "PV0" has no colon and goes on without a slot. In "PV:0" the colon stays in the rest, where
  // the level loop refuses it.
  if (colon != std::string_view::npos && colon > 0) {
    address.slot = Slot(rest.substr(0, colon));
    if (!address.slot) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
  // Each pass takes the text up to the next dot: "0.3" gives 0, then 3. An empty piece, as in
  // "PV1:" or "PV1:0.", is no number and fails the whole address, so a parsed register address has
  // at least one level.
  for (;;) {
    const size_t dot = rest.find('.');
    const std::optional<int> level = AddressNumber(rest.substr(0, dot));
    if (!level) return std::nullopt;
    address.levels.push_back(*level);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return address;
}

std::optional<int> SlotOfTag(std::string_view address) {
  const std::optional<TagAddress> parsed = ParseTagAddress(address);
  return parsed ? parsed->slot : std::nullopt;
}

std::string RegisterKindOf(std::string_view address) {
  const std::optional<TagAddress> parsed = ParseTagAddress(address);
  return parsed ? parsed->name : std::string();
}

bool IsParameterTag(std::string_view address) {
  const std::optional<TagAddress> parsed = ParseTagAddress(address);
  return parsed && parsed->IsParameter();
}

bool IsLinkTag(std::string_view address) {
  const std::optional<TagAddress> parsed = ParseTagAddress(address);
  return parsed && parsed->IsLink();
}

std::string RegisterKey(std::string_view name) { return UpperCase(name); }

bool SameTag(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const std::optional<TagAddress> first = ParseTagAddress(a);
  const std::optional<TagAddress> second = ParseTagAddress(b);
  // An absent slot equals only another absent slot, so "PV0" and "PV1:0" differ.
  return first && second && *first == *second;
}

}  // namespace bench
