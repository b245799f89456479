#include "ModuleVersion.h"

#include <windows.h>

#include "platform/versioninfo.h"

namespace bench {

// The fixed file version of the module's file, read from its version resource.
std::string ModuleFileVersion(plat::ModuleHandle module) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(module), path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  plat::VersionResource resource;
  uint16_t parts[4];
  if (!plat::ReadVersionResource(path, resource) || !plat::QueryFixedFileVersion(resource, parts)) return std::string();
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
         std::to_string(parts[3]);
}

}  // namespace bench
