// The last lines of a frame trace, read from the end of its file only, so that a trace of any
// size costs the same. Lines are kept as bytes; whoever shows them escapes them.
#pragma once
#include <string>
#include <vector>

namespace bench::health {

// At most `count` whole lines from the last `max_bytes` of the file, oldest first; none when it
// cannot be read.
std::vector<std::string> TraceTail(const std::string& path, size_t count, size_t max_bytes);

}  // namespace bench::health
