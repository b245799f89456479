// Whether a file exists (and is not a directory).
#pragma once
#include <string>

namespace plat {

bool FileExists(const std::string& path);

}  // namespace plat
