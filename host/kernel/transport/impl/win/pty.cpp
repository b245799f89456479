// Windows has no pseudo-terminals; the simulator offers its TCP endpoint there instead.
#include "Pty.h"

namespace transport {

namespace {

Unexpected NotAvailable() { return Unexpected("pseudo-terminals are not available on this platform"); }

}  // namespace

Result<PtyPair> OpenPtyPair() { return NotAvailable(); }

Result<Transport> AdoptPtyMaster(int) { return NotAvailable(); }

}  // namespace transport
