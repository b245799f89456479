// Files the bench host reads whole (its configuration, a broker's password): read up to a
// stated size, so that a wrong name (/dev/zero, a log file) ends with one line instead of
// filling the memory.
#pragma once
#include <cstddef>
#include <string>

#include "Result.h"

namespace bench {

// The contents of `path`, at most `limit` bytes; fails with one line naming the file and the
// reason ("cannot be read: No such file or directory", "is larger than 1048576 bytes").
kalvera::Result<std::string> ReadSmallFile(const std::string& path, size_t limit);

}  // namespace bench
