#include "ProcessText.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace bench {

namespace {

// A lone surrogate becomes U+FFFD.
std::string Utf8Of(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  text.pop_back();  // the terminating NUL
  return text;
}

// `flags` MB_ERR_INVALID_CHARS: empty when `text` is not UTF-8; 0: each bad byte U+FFFD.
std::wstring WideOf(const std::string& text, DWORD flags = MB_ERR_INVALID_CHARS) {
  const int size = MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// Wide text goes to a console in pieces it takes at once.
constexpr size_t kConsoleChunk = 8192;

UINT g_console_code_page = 0;  // the console's output code page before the program set UTF-8

void RestoreConsoleCodePage() { SetConsoleOutputCP(g_console_code_page); }

}  // namespace

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr && count == argc) {
    for (int i = 0; i < count; ++i) text_.push_back(Utf8Of(wide[i]));
  } else {
    text_.assign(argv, argv + argc);  // the system's split only, as the C library had it
  }
  LocalFree(wide);
  for (std::string& a : text_) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
}

// The console's code page belongs to the console, which the shell that started the program
// shares: it gets its own back at the end.
void PrepareStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const UINT current = GetConsoleOutputCP();
  if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    g_console_code_page = current;
    std::atexit(RestoreConsoleCodePage);
  }
}

bool WriteWhole(std::FILE* stream, const std::string& text) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0 &&
           !std::ferror(stream);
  }
  std::fflush(stream);  // what went out through the C library before comes first
  const std::wstring wide = WideOf(text, 0);
  for (size_t at = 0; at < wide.size();) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min(kConsoleChunk, wide.size() - at));
    if (!WriteConsoleW(handle, wide.data() + at, piece, &written, nullptr) || written == 0) {
      errno = EIO;
      return false;
    }
    at += written;
  }
  return true;
}

void ErrorLine(const std::string& line) { WriteWhole(stderr, line + "\n"); }

std::FILE* OpenFile(const std::string& path, const char* mode) {
  const std::wstring wide = WideOf(path);
  if (wide.empty()) {
    errno = path.empty() ? ENOENT : EINVAL;
    return nullptr;
  }
  return _wfopen(wide.c_str(), WideOf(mode).c_str());
}

}  // namespace bench
