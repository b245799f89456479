#include "ModuleVersion.h"

namespace bench {

// A shared library carries no version resource; the driver beside the bench host is the one
// built with it, so its version is the build's.
std::string ModuleFileVersion(plat::ModuleHandle module) { return module ? KALVERA_BUILD_VERSION : std::string(); }

}  // namespace bench
