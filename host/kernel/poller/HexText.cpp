/*
 * Converts between UTF-16 hexadecimal text and bytes, high digit first in both directions.
 */
#include "HexText.h"

#include "platform/hexdigits.h"

namespace poller {

// The result is built aside, so a refused text leaves `*bytes` as it was; an empty text succeeds
// with no bytes. "3F" gives 3 * 16 + 15 = 63.
bool HexToBytes(std::u16string_view text, std::vector<uint8_t>* bytes) {
  if (text.size() % 2 != 0) return false;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = plat::HexDigitValue(text[i]);
    const int low = plat::HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  *bytes = std::move(out);
  return true;
}

std::u16string BytesToHex(const uint8_t* bytes, size_t size) {
  std::u16string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += static_cast<char16_t>(plat::kHexDigits[bytes[i] >> 4]);
    text += static_cast<char16_t>(plat::kHexDigits[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace poller
