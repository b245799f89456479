#include "platform/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace plat {

namespace {

// NAME.dll names the shared library libNAME.so.
std::string SharedLibraryName(const char* name) {
  std::string base(name);
  const std::string dll = ".dll";
  if (base.size() > dll.size() && base.compare(base.size() - dll.size(), dll.size(), dll) == 0)
    base.erase(base.size() - dll.size());
  return "lib" + base + ".so";
}

// The directory of the running program, with its final "/"; empty when it cannot be read.
std::string ProgramDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return {};
  std::string directory(path, static_cast<size_t>(n));
  return directory.substr(0, directory.rfind('/') + 1);
}

// The program's directory first, then the loader's own search; a name with a directory in it
// is taken as it is.
ModuleHandle OpenModule(const char* name, int mode) {
  const std::string file = SharedLibraryName(name);
  if (file.find('/') == std::string::npos) {
    const std::string directory = ProgramDirectory();
    if (!directory.empty()) {
      if (ModuleHandle module = dlopen((directory + file).c_str(), mode)) return module;
    }
  }
  return dlopen(file.c_str(), mode);
}

}  // namespace

ModuleHandle LoadModule(const char* name) { return OpenModule(name, RTLD_NOW | RTLD_LOCAL); }

void* FindEntry(ModuleHandle module, const char* entry) { return module ? dlsym(module, entry) : nullptr; }

void UnloadModule(ModuleHandle module) {
  if (module) dlclose(module);
}

// Like the system's module lookup, this takes no reference: the one dlopen adds is given back
// at once, and the handle stays valid while the module's other users keep it loaded.
ModuleHandle FindLoadedModule(const char* name) {
  ModuleHandle module = OpenModule(name, RTLD_NOW | RTLD_NOLOAD);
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
