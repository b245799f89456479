/*
 * Wraps the Win32 loader calls behind opaque handles; a null module gives a null entry and is
 * skipped on unload.
 */
#include "platform/library.h"

#include <windows.h>

namespace plat {

ModuleHandle LoadModule(const char* name) { return reinterpret_cast<ModuleHandle>(LoadLibraryA(name)); }

void* FindEntry(ModuleHandle module, const char* entry) {
  return module ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), entry)) : nullptr;
}

void UnloadModule(ModuleHandle module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

// GetModuleHandleA adds no reference, so a handle from here must not go to UnloadModule.
ModuleHandle FindLoadedModule(const char* name) { return reinterpret_cast<ModuleHandle>(GetModuleHandleA(name)); }

void* FindGlobalEntry(const char*) { return nullptr; }

}  // namespace plat

namespace plat {

bool ModulesHaveOrdinals() { return true; }

void* FindEntryByOrdinal(ModuleHandle module, int ordinal) {
  // The macro carries the number in the pointer's low word, which GetProcAddress takes as an
  // ordinal.
  return module ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(ordinal)))
                : nullptr;
}

}  // namespace plat
