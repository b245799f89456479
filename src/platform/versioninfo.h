// The version resource of a module file, queried as the Windows version API does. On posix
// the values are compiled into the module and registered for its own file name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct VersionResource {
  std::vector<unsigned char> data;  // empty when the file has no resource
};

// The whole resource of `fileName`; false when it has none (size 0).
bool ReadVersionResource(const std::string& fileName, VersionResource& resource);
// The four 16-bit parts of the fixed file version, most significant first.
bool QueryFixedFileVersion(const VersionResource& resource, uint16_t parts[4]);
// The first translation entry.
bool QueryTranslation(const VersionResource& resource, uint16_t& language, uint16_t& codePage);
// A string value by its sub-block path, e.g. "\StringFileInfo\080403A8\ProductName", as 8-bit
// text of the ANSI code page.
bool QueryVersionString(const VersionResource& resource, const std::string& path, std::string& value);

// The compiled-in resource that the posix backend answers for `fileName` (ignored on
// Windows, where the module carries a real resource).
struct CompiledVersion {
  const char* fileName;
  uint16_t fileVersion[4];
  uint16_t language;
  uint16_t codePage;
  struct Entry {
    const char* key;
    const char* value;  // 8-bit text of the code page above
  };
  const Entry* strings;
  int stringCount;
};
void RegisterCompiledVersion(const CompiledVersion& version);

}  // namespace plat
