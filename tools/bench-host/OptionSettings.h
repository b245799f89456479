// The settings a command line asks for: the configuration file's, then each option given over
// them, checked as a whole.
#pragma once
#include <string>

#include "CommandLine.h"
#include "Settings.h"

namespace bench {

// Fails with one line when the options or the file are not usable. The transport stays empty
// only when neither --port, --transport nor --config is given: the bench host's own simulated
// instruments are polled then.
kalvera::Result<Settings> BuildSettings(const Options& options);

}  // namespace bench
