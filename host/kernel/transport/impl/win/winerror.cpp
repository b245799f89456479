/*
 * Turns Windows error codes into text, starts Winsock and waits on a single socket with select().
 * EnsureWinsock has to succeed before any socket is used. WaitSocket answers only a number, so its
 * callers word the failure themselves.
 */
#include "winerror.h"

namespace transport::win {

// The system's message in UTF-16, converted to UTF-8, so that the text reads the same whatever
// the process's ANSI code page.
std::string ErrorText(DWORD code) {
  wchar_t text[512] = {0};
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text / sizeof text[0], nullptr);
  // Error 5, "Access is denied." with a line break, becomes "Access is denied (5)".
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ' || text[n - 1] == L'.' ||
                   text[n - 1] == L'\x3002'))
    --n;  // also the ideographic full stop
  std::string result;
  if (n > 0) {
    // The first call only measures; the second fills the string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (size > 0) {
      result.resize(static_cast<size_t>(size));
      ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), result.data(), size, nullptr, nullptr);
    }
  }
  return (result.empty() ? std::string("error") : result) + " (" + std::to_string(code) + ")";
}

Result<void> EnsureWinsock() {
  // Set up on the first call, even with several threads; a failed start is remembered and reported
  // each time.
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started == 0) return {};
  return Unexpected("cannot start Winsock: " + ErrorText(static_cast<DWORD>(started)));
}

int WaitSocket(SOCKET socket, bool write, int timeout_ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(socket, &failed);
  // 2500 ms become 2 s and 500000 µs.
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  int rc = ::select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &tv);
  if (rc == SOCKET_ERROR) return -1;
  if (rc == 0) return 0;
  // Failure wins over readiness.
  return FD_ISSET(socket, &failed) ? -1 : 1;
}

}  // namespace transport::win
