#include "platform/fileexists.h"

#include <sys/stat.h>

#include <algorithm>

namespace plat {

// Paths may arrive in the host's form; backslashes separate directories there.
bool FileExists(const std::string& path) {
  std::string local = path;
  std::replace(local.begin(), local.end(), '\\', '/');
  struct stat st;
  return stat(local.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace plat
