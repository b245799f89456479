// Pseudo-terminal pairs, for tests and the instrument simulator: the master side as a
// Transport, the slave side as a device path ("/dev/pts/7") that any serial program can open.
// Available on posix only; elsewhere every call fails with "... not available on this
// platform".
#pragma once
#include <string>

#include "Transport.h"

namespace transport {

struct PtyPair {
  Transport master;
  std::string slave_path;  // "/dev/pts/7"
};

// Creates a pair in raw mode (no echo, no line editing, 8 bits). The slave side is held open
// by the master Transport, so a program may open and close the slave path repeatedly while
// the master lives.
Result<PtyPair> OpenPtyPair();

// Wraps a pseudo-terminal master file descriptor opened elsewhere; the Transport closes it.
Result<Transport> AdoptPtyMaster(int fd);

}  // namespace transport
