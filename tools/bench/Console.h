// The bench host's output device: whether standard output is a terminal, and the terminal
// made ready for the control sequences that redraw the live table in place.
#pragma once

namespace bench {

bool StdoutIsTerminal();
// Lets the terminal interpret the cursor and erase sequences; false when it cannot.
bool EnableTerminalSequences();

}  // namespace bench
