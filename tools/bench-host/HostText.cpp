/*
 * Decodes the system's 8-bit code page to UTF-16, then encodes that as UTF-8, joining surrogate
 * pairs on the way.
 */
#include "HostText.h"

#include <iterator>

#include <utf8cpp/utf8.h>

#include "platform/codepage.h"

namespace bench {

// A lone surrogate becomes U+FFFD.
std::string AnsiToUtf8(std::string_view text) {
  const std::u16string wide = plat::AnsiToWide(text);
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    const bool high = c >= 0xD800 && c < 0xDC00;
    if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the ++i steps over the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      // utf8::append throws on a surrogate, so it must be replaced before the call.
      c = 0xFFFD;
    }
    utf8::append(static_cast<uint32_t>(c), std::back_inserter(out));
  }
  return out;
}

}  // namespace bench
