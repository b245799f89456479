#include "Console.h"

#include <unistd.h>

namespace bench {

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// Terminals on posix interpret the sequences as they are.
bool EnableTerminalSequences() { return true; }

}  // namespace bench
