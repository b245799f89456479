/*
 * Converts text between UTF-16 and the process's ANSI code page. Text that passes the ASCII check
 * is widened or narrowed unit by unit without asking the system.
 */
#include "platform/codepage.h"

#include <windows.h>

#include "../asciitext.h"

namespace plat {

std::string WideToAnsi(std::u16string_view text) {
  if (IsAscii(text.data(), text.size())) return std::string(text.begin(), text.end());
  const auto* src = reinterpret_cast<const wchar_t*>(text.data());
  const int n = static_cast<int>(text.size());
  // Called without a buffer, the function just answers the size needed. The length is passed
  // explicitly, so no terminating NUL is counted or written; an answer of 0 gives an empty string.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, src, n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, src, n, &out[0], bytes, nullptr, nullptr);
  return out;
}

std::u16string AnsiToWide(std::string_view text) {
  if (IsAscii(text.data(), text.size())) return std::u16string(text.begin(), text.end());
  const int n = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), n, nullptr, 0);
  std::u16string out(static_cast<size_t>(units), u'\0');
  if (units > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), n, reinterpret_cast<wchar_t*>(&out[0]), units);
  return out;
}

unsigned AnsiCodePage() { return GetACP(); }

}  // namespace plat
