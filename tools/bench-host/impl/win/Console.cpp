#include "Console.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace bench {

namespace {

HANDLE Output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool ScreenInfo(CONSOLE_SCREEN_BUFFER_INFO* info) { return GetConsoleScreenBufferInfo(Output(), info) != 0; }

// Writes `count` blanks from `at` on.
void Blank(COORD at, DWORD count) {
  DWORD written = 0;
  FillConsoleOutputCharacterA(Output(), ' ', count, at, &written);
}

// Under Wine on Linux the console of a program started in a terminal keeps the size that
// terminal had at the start: a resize is not passed on, so the console's rows wrap in a
// narrower terminal and fill only part of a larger one. The program is a Linux process there,
// so it asks its terminal itself, with the Linux system call, and fits the console to it. On
// Windows none of this runs.
bool UnderWineOnLinux() {
  static const bool linux_wine = [] {
    using HostVersion = void(__cdecl*)(const char** system, const char** release);
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto host = ntdll ? reinterpret_cast<HostVersion>(
                                  reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "wine_get_host_version")))
                            : nullptr;
    const char* system = nullptr;
    const char* release = nullptr;
    if (host) host(&system, &release);
    return system != nullptr && std::strcmp(system, "Linux") == 0;
  }();
  return linux_wine;
}

// The size of the Unix terminal on the process's standard output, error or input (the first
// that is one); unknown elsewhere.
TerminalSize UnixTerminalSize() {
#if defined(__i386__)
  if (!UnderWineOnLinux()) return {};
  constexpr long kIoctl = 54;              // the i386 Linux system call number
  constexpr long kGetWindowSize = 0x5413;  // TIOCGWINSZ
  constexpr int kMostCells = 2000;         // beyond this an answer is not a terminal's
  for (long fd : {1L, 2L, 0L}) {
    struct {
      unsigned short rows, columns, x_pixels, y_pixels;
    } size{};
    long result;
    asm volatile("int $0x80" : "=a"(result) : "a"(kIoctl), "b"(fd), "c"(kGetWindowSize), "d"(&size) : "memory");
    if (result == 0 && size.rows > 0 && size.columns > 0 && size.rows <= kMostCells && size.columns <= kMostCells)
      return {size.rows, size.columns};
  }
#endif
  return {};
}

// Gives the console's buffer and window the terminal's `size`. The window must lie inside the
// buffer at every step: it shrinks to what both sizes hold first, then the buffer changes.
void FitConsole(TerminalSize size, const CONSOLE_SCREEN_BUFFER_INFO& info) {
  const auto smaller = [](int a, int b) { return static_cast<SHORT>((a < b ? a : b) - 1); };
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
  const SMALL_RECT both{0, 0, smaller(width, size.columns), smaller(height, size.rows)};
  const SMALL_RECT window{0, 0, static_cast<SHORT>(size.columns - 1), static_cast<SHORT>(size.rows - 1)};
  SetConsoleWindowInfo(Output(), TRUE, &both);
  SetConsoleScreenBufferSize(Output(), COORD{static_cast<SHORT>(size.columns), static_cast<SHORT>(size.rows)});
  SetConsoleWindowInfo(Output(), TRUE, &window);
}

}  // namespace

// A console handle has a console mode; a pipe or a file has none.
bool StdoutIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(Output(), &mode) != 0;
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

TerminalSize QueryTerminalSize() {
  const TerminalSize unix_terminal = UnixTerminalSize();
  if (unix_terminal.rows > 0) return unix_terminal;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!ScreenInfo(&info)) return {};
  return {info.srWindow.Bottom - info.srWindow.Top + 1, info.srWindow.Right - info.srWindow.Left + 1};
}

bool LiveScreen::Begin() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  return ScreenInfo(&info);
}

// Each line is written at its row of the visible window and the rest of the row blanked, then
// the rows below the table; nothing scrolls, and no control sequence is involved. Under Wine
// the console is fitted to its terminal first.
void LiveScreen::Draw(const std::vector<std::string>& lines, TerminalSize size) {
  std::fflush(stdout);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!ScreenInfo(&info)) return;
  const bool fits = size.columns == info.srWindow.Right - info.srWindow.Left + 1 &&
                    size.rows == info.srWindow.Bottom - info.srWindow.Top + 1;
  if (!fits && size.rows > 0 && size.columns > 0 && UnderWineOnLinux()) {
    FitConsole(size, info);
    if (!ScreenInfo(&info)) return;
  }
  const SHORT left = info.srWindow.Left;
  const SHORT top = info.srWindow.Top;
  const int width = info.srWindow.Right - left + 1;
  const int height = info.srWindow.Bottom - top + 1;
  const bool resized = size.rows != last_.rows || size.columns != last_.columns;
  last_ = size;
  const int rows = static_cast<int>(lines.size()) < height ? static_cast<int>(lines.size()) : height;
  for (int row = 0; row < rows; ++row) {
    const COORD at{left, static_cast<SHORT>(top + row)};
    const std::string& line = lines[static_cast<size_t>(row)];
    const DWORD length = static_cast<DWORD>(line.size() < static_cast<size_t>(width) ? line.size() : width);
    DWORD written = 0;
    WriteConsoleOutputCharacterA(Output(), line.data(), length, at, &written);
    Blank(COORD{static_cast<SHORT>(left + length), at.Y}, static_cast<DWORD>(width) - length);
  }
  const int below = resized ? height : drawn_;
  for (int row = rows; row < below && row < height; ++row) Blank(COORD{left, static_cast<SHORT>(top + row)}, width);
  drawn_ = rows;
  SetConsoleCursorPosition(Output(), COORD{left, static_cast<SHORT>(top + (rows < height ? rows : height - 1))});
}

void LiveScreen::End() {
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

}  // namespace bench
