/*
 * Drives an in-place display with terminal escape sequences on standard output. Begin clears the
 * screen, Draw then repaints from the top left corner, and End moves on to a new line. Draw
 * remembers the last size to notice a resize.
 */
#include "Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace bench {

namespace {

constexpr const char* kHome = "\x1b[H";
constexpr const char* kClearScreen = "\x1b[2J";
constexpr const char* kClearToLineEnd = "\x1b[K";
constexpr const char* kClearBelow = "\x1b[J";

}  // namespace

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

TerminalSize QueryTerminalSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_row, size.ws_col};
}

bool LiveScreen::Begin() {
  std::fputs(kClearScreen, stdout);
  return true;
}

void LiveScreen::Draw(const std::vector<std::string>& lines, TerminalSize size) {
  std::string text;
  // A new size may have rewrapped the old lines, so the whole screen is cleared once.
  if (size.rows != last_.rows || size.columns != last_.columns) text += kClearScreen;
  last_ = size;
  text += kHome;
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    text += kClearToLineEnd;
    if (i + 1 < lines.size()) text += "\r\n";  // no line end after the last: the screen must not scroll
  }
  text += kClearBelow;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  drawn_ = static_cast<int>(lines.size());
}

void LiveScreen::End() {
  // Draw leaves the cursor at the end of the last table line; later output must not continue
  // there.
  std::fputs("\r\n", stdout);
  std::fflush(stdout);
}

}  // namespace bench
