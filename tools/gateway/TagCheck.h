// The driver's own judgement of each line's tags, before anything polls them: the line's
// devices and tags are started with IniDriver on the bench host's own simulated instruments
// (never on the line's port, which may be absent or in use by the running gateway), read back
// as the kernel validated them, and stopped again with FreeDriver.
#pragma once
#include <string>
#include <vector>

#include "GatewayConfig.h"
#include "Result.h"

namespace gateway {

// One line per tag the driver rejects ("FILE: lines[0].tags[2]: PV9:0 is rejected by the
// driver (...)"); the reason when the driver cannot be started to judge them (a missing module:
// a failure of the run, not of the file).
kalvera::Result<std::vector<std::string>> CheckTagsWithDriver(const std::string& file,
                                                              const std::vector<const LineConfig*>& lines);

}  // namespace gateway
