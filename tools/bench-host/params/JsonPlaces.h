// Where the parts of a JSON text are, so that an error in a file people edit names its line:
// the line of every key and list item by its path ("devices[0].parameters.17"). The text is
// read once by nlohmann's parser through a reader that counts the bytes it has taken, so that
// syntax errors, a key given twice and nesting deeper than a file needs are found there too.
#pragma once
#include <cstddef>
#include <map>
#include <string>

#include "Result.h"

namespace bench {

class JsonPlaces {
 public:
  // Reads `text`. Fails when it is not JSON, an object holds a key twice or the nesting is
  // deeper than `max_depth`, with the line and the reason ("3: devices[0].slot: the key is given twice").
  kalvera::Result<void> Read(const std::string& text, size_t max_depth);

  // The line on which the value at `path` begins (its key, inside an object); for a path not
  // seen, the line of the nearest enclosing one; 1 for the document itself.
  int LineOf(const std::string& path) const;

 private:
  std::map<std::string, int> lines_;
};

// The path of key `key` inside the value at `path`, and of item `index` of a list there.
std::string KeyPath(const std::string& path, const std::string& key);
std::string ItemPath(const std::string& path, size_t index);

}  // namespace bench
