/*
 * Tells whether a path names something other than a directory; a failed attribute query means
 * false.
 */
#include "platform/fileexists.h"

#include <windows.h>

namespace plat {

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace plat
