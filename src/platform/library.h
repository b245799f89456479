// Loading of modules by their Windows name. On posix a module named NAME.dll is the shared
// library libNAME.so. As Windows searches the application's directory first, the directory of
// the running program (/proc/self/exe) is searched first, then the dynamic loader's own search
// (LD_LIBRARY_PATH, the asking module's RUNPATH, the system's directories). The program's
// directory does not rest on the RUNPATH, which a sanitizer's dlopen interceptor hides.
#pragma once

namespace plat {

using ModuleHandle = void*;  // null when not loaded

ModuleHandle LoadModule(const char* name);
void* FindEntry(ModuleHandle module, const char* entry);  // null when missing
void UnloadModule(ModuleHandle module);
// A module the process has already loaded, without loading it; null when it has not.
ModuleHandle FindLoadedModule(const char* name);
// The entry of that name in the process's global scope (posix only; null on Windows).
void* FindGlobalEntry(const char* entry);

}  // namespace plat

namespace plat {

// Whether modules number their entries (Windows), and the entry of that number.
bool ModulesHaveOrdinals();
void* FindEntryByOrdinal(ModuleHandle module, int ordinal);

}  // namespace plat
