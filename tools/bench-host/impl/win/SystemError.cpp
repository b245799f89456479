/*
 * Turns an error number into text fit for the middle of a message: the C library words the codes
 * below Winsock's range, Windows the rest, and the number itself is shown when no text comes back.
 */
#include "SystemError.h"

#include <winsock2.h>
#include <windows.h>

#include <cstring>

namespace bench {

// The system's message in the user's language, as UTF-8 (the console shows UTF-8).
std::string SystemErrorText(int code) {
  if (code < WSABASEERR) return std::strerror(code);
  wchar_t* wide = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  std::string text;
  if (length > 0) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<size_t>(size > 0 ? size : 0));
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), size, nullptr, nullptr);
  }
  LocalFree(wide);
  // System messages usually end in a full stop and a line break: "Refused.\r\n" becomes "Refused",
  // so a caller can continue the line.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text.empty() ? "Winsock error " + std::to_string(code) : text;
}

}  // namespace bench
