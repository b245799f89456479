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

// Like the system's module lookup, this takes no reference: the one dlopen adds is given back
// at once, and the handle stays valid while the module's other users keep it loaded.
ModuleHandle FindLoadedModule(const char* name) {
  void* module = dlopen(SharedLibraryName(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module) dlclose(module);
  return module;
}

void* FindGlobalEntry(const char* entry) { return dlsym(RTLD_DEFAULT, entry); }

}  // namespace plat

namespace plat {

// Shared libraries find their entries by name only.
bool ModulesHaveOrdinals() { return false; }
void* FindEntryByOrdinal(ModuleHandle, int) { return nullptr; }

}  // namespace plat
