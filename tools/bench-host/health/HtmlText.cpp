/*
 * Prepares text for HTML content or a quoted attribute: invalid UTF-8 is replaced first, then the
 * markup characters are escaped and control characters replaced.
 */
#include "HtmlText.h"

#include <iterator>

#include <utf8cpp/utf8.h>

namespace bench::health {

std::string HtmlText(const std::string& text) {
  std::string valid;
  utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid));
  std::string out;
  out.reserve(valid.size());
  for (char c : valid) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // The test uses the unsigned byte because, where char is signed, the bytes of non-ASCII
        // characters are negative and would pass for control characters. Tab and newline stay; the
        // others, carriage return included, become U+FFFD.
        if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F) {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace bench::health
