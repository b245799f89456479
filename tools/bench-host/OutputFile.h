// Where the bench host's reports go: standard output, or a file named with --output or --save.
// Every write is flushed at once and checked, so that a full disk or a file-size limit ends the
// run with the file's name and the system's reason instead of a silently cut file.
#pragma once
#include <cstdio>
#include <string>

#include "Result.h"

namespace bench {

using kalvera::Unexpected;

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates (or empties) `path`, named `option` in error lines ("--output"); an empty path means
  // standard output. Fails with one line.
  kalvera::Result<void> Open(const std::string& option, const std::string& path);
  // The same, keeping what `path` holds and writing after it.
  kalvera::Result<void> OpenToAppend(const std::string& option, const std::string& path);
  // Writes `text` whole and flushes it; fails with one line naming the file and the reason.
  kalvera::Result<void> Write(const std::string& text);
  // Closes a file that was opened; fails with the line when its last bytes cannot be written.
  kalvera::Result<void> Close();

 private:
  kalvera::Result<void> Failed(int code) const;
  kalvera::Result<void> OpenWith(const char* mode, const std::string& option, const std::string& path);

  FILE* file_ = nullptr;
  std::string name_ = "standard output";
};

// Writes `text` on standard output at once; fails with one line naming it and the reason.
kalvera::Result<void> WriteStandardOutput(const std::string& text);

}  // namespace bench
