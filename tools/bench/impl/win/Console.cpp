#include "Console.h"

#include <windows.h>

namespace bench {

namespace {

HANDLE Output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

}  // namespace

// A console handle has a console mode; a pipe or a file has none.
bool StdoutIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(Output(), &mode) != 0;
}

bool EnableTerminalSequences() {
  DWORD mode = 0;
  if (!GetConsoleMode(Output(), &mode)) return false;
  return SetConsoleMode(Output(), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace bench
