// The bench host's output device: whether standard output is a terminal, its size, and a
// screen on which the live table is redrawn in place. On posix terminals the screen uses the
// cursor and erase sequences; on Windows it uses the console's own functions, which every
// console honours (Wine's included, where the sequences would be printed as they are).
#pragma once
#include <string>
#include <vector>

namespace bench {

bool StdoutIsTerminal();
bool StderrIsTerminal();

struct TerminalSize {
  int rows = 0;  // 0: unknown
  int columns = 0;
};
TerminalSize QueryTerminalSize();

class LiveScreen {
 public:
  // Takes over the terminal for redrawing; false when it cannot (the caller prints plain lines).
  bool Begin();
  // Shows `lines` from the top left corner: each line written over the old one and cleared to
  // its end, the rows below cleared. `size` is the size the lines were cut for; when it differs
  // from the last one the whole screen is cleared first.
  void Draw(const std::vector<std::string>& lines, TerminalSize size);
  // Leaves the cursor below the table, so that the shell's prompt follows it.
  void End();

 private:
  TerminalSize last_;
  int drawn_ = 0;  // lines of the last drawing
};

}  // namespace bench
