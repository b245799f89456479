// The version a loaded module carries, "5.0.2.1"; empty when it carries none.
#pragma once
#include <string>

#include "platform/library.h"

namespace bench {

std::string ModuleFileVersion(plat::ModuleHandle module);

}  // namespace bench
