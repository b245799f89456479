// Windows has no pseudo-terminals; the simulator offers its TCP endpoint there instead.
#include "Pty.h"

namespace transport {

namespace {

bool NotAvailable(std::string* error) {
  *error = "pseudo-terminals are not available on this platform";
  return false;
}

}  // namespace

bool OpenPtyPair(Transport*, std::string*, std::string* error) { return NotAvailable(error); }

bool AdoptPtyMaster(int, Transport*, std::string* error) { return NotAvailable(error); }

}  // namespace transport
