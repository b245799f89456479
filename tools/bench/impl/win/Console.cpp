#include "Console.h"

#include <windows.h>

#include <cstdio>

namespace bench {

namespace {

HANDLE Output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool ScreenInfo(CONSOLE_SCREEN_BUFFER_INFO* info) { return GetConsoleScreenBufferInfo(Output(), info) != 0; }

// Writes `count` blanks from `at` on.
void Blank(COORD at, DWORD count) {
  DWORD written = 0;
  FillConsoleOutputCharacterA(Output(), ' ', count, at, &written);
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
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!ScreenInfo(&info)) return {};
  return {info.srWindow.Bottom - info.srWindow.Top + 1, info.srWindow.Right - info.srWindow.Left + 1};
}

bool LiveScreen::Begin() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  return ScreenInfo(&info);
}

// Each line is written at its row of the visible window and the rest of the row blanked, then
// the rows below the table; nothing scrolls, and no control sequence is involved.
void LiveScreen::Draw(const std::vector<std::string>& lines, TerminalSize size) {
  std::fflush(stdout);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!ScreenInfo(&info)) return;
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
