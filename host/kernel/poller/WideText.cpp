/*
 * Converts text between UTF-8 and UTF-16 in two independent functions, repairing bad input on the
 * way instead of reporting it.
 */
#include "WideText.h"

#include <iterator>

#include <utf8cpp/utf8.h>

namespace poller {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsLead(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsTrail(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

}  // namespace

std::u16string Utf8ToWide(std::string_view text) {
  std::string valid;
  // utf8to16 throws on malformed input, so bad sequences are replaced first.
  utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid), kReplacement);
  std::u16string out;
  utf8::utf8to16(valid.begin(), valid.end(), std::back_inserter(out));
  return out;
}

// A surrogate without its partner becomes U+FFFD, so that the result is always valid UTF-8.
std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (IsLead(text[i]) && i + 1 < text.size() && IsTrail(text[i + 1])) {
      // The ++i consumes the trail, so the loop does not meet it again as a lone one: D83D DE00
      // gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (IsLead(text[i]) || IsTrail(text[i])) {
      code = kReplacement;
    }
    utf8::append(static_cast<uint32_t>(code), std::back_inserter(out));
  }
  return out;
}

}  // namespace poller
