// The integer syntax of address texts: an optional sign, then decimal digits or "$" and
// hexadecimal digits. Decimal values must lie in the signed 32-bit range; hexadecimal ones
// are 32-bit patterns (up to eight significant digits, $FFFFFFFF being -1).
#include <cstdint>
#include <optional>
#include <string_view>

#include "events/TextToInt.h"
#include "platform/hexdigits.h"

namespace {

int DigitValue(char c, int base) {
  const int v = plat::HexDigitValue(static_cast<unsigned char>(c));
  return v < base ? v : -1;
}

}  // namespace

std::optional<int32_t> ParseInt32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  uint64_t value = 0;
  for (char c : text) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (value > limit) return std::nullopt;
  }
  const uint32_t pattern = static_cast<uint32_t>(negative ? 0u - value : value);
  return static_cast<int32_t>(pattern);
}

int32_t TextToInt(std::string_view text) { return ParseInt32(text).value_or(-1); }
