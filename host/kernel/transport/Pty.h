// Pseudo-terminal pairs, for tests and the instrument simulator: the master side as a
// Transport, the slave side as a device path ("/dev/pts/7") that any serial program can open.
// Available on posix only; elsewhere every call answers false with "... not available on
// this platform".
#pragma once
#include <string>

#include "Transport.h"

namespace transport {

// Creates a pair in raw mode (no echo, no line editing, 8 bits). The slave side is held open
// by the master Transport, so a program may open and close the slave path repeatedly while
// the master lives.
bool OpenPtyPair(Transport* master, std::string* slave_path, std::string* error);

// Wraps a pseudo-terminal master file descriptor opened elsewhere; the Transport closes it.
bool AdoptPtyMaster(int fd, Transport* master, std::string* error);

}  // namespace transport
