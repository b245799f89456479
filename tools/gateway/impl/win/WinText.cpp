/*
 * Converts text between UTF-8 and UTF-16 and words Windows error codes. Both conversions call
 * Windows twice, first for the size and then to fill a string of that size; ErrorText passes the
 * system's message through Utf8.
 */
#include "WinText.h"

namespace gateway::win {

std::wstring Wide(const std::string& text) {
  // The length is passed explicitly, so no terminating null is counted. Empty text gives size 0
  // and an empty result.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Utf8(const std::wstring& text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

std::string ErrorText(DWORD code) {
  wchar_t* wide = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  std::string text = length > 0 ? Utf8(std::wstring(wide, length)) : std::string();
  // The system allocated the message, so it is freed here once copied; LocalFree accepts the null
  // left by a failed lookup.
  LocalFree(wide);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return (text.empty() ? "error" : text) + " (" + std::to_string(code) + ")";
}

}  // namespace gateway::win
