#include "platform/library.h"

#include <dlfcn.h>

#include <string>

namespace plat {

// NAME.dll names the shared library libNAME.so.
static std::string SharedLibraryName(const char* name) {
  std::string base(name);
  const std::string dll = ".dll";
  if (base.size() > dll.size() && base.compare(base.size() - dll.size(), dll.size(), dll) == 0)
    base.erase(base.size() - dll.size());
  return "lib" + base + ".so";
}

ModuleHandle LoadModule(const char* name) {
  return dlopen(SharedLibraryName(name).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindEntry(ModuleHandle module, const char* entry) { return module ? dlsym(module, entry) : nullptr; }

void UnloadModule(ModuleHandle module) {
  if (module) dlclose(module);
}

ModuleHandle FindLoadedModule(const char* name) {
  return dlopen(SharedLibraryName(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
}

void* FindGlobalEntry(const char* entry) { return dlsym(RTLD_DEFAULT, entry); }

}  // namespace plat

namespace plat {

// Shared libraries find their entries by name only.
bool ModulesHaveOrdinals() { return false; }
void* FindEntryByOrdinal(ModuleHandle, int) { return nullptr; }

}  // namespace plat
