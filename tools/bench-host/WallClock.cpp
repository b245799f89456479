/*
 * Turns a wall-clock time into text through the platform's ISO formatter.
 */
#include "WallClock.h"

#include "platform/isotime.h"

namespace bench {

std::string IsoTime(WallTime time) { return plat::IsoTime(time); }

}  // namespace bench
