#include "winerror.h"

namespace transport::win {

std::string ErrorText(DWORD code) {
  char text[256] = {0};
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
  std::string result(text, n);
  return (result.empty() ? std::string("error") : result) + " (" + std::to_string(code) + ")";
}

bool EnsureWinsock(std::string* error) {
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started == 0) return true;
  *error = "cannot start Winsock: " + ErrorText(static_cast<DWORD>(started));
  return false;
}

int WaitSocket(SOCKET socket, bool write, int timeout_ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(socket, &failed);
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  int rc = ::select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &tv);
  if (rc == SOCKET_ERROR) return -1;
  if (rc == 0) return 0;
  return FD_ISSET(socket, &failed) ? -1 : 1;
}

}  // namespace transport::win
