// Where the bench host's reports go: standard output, or a file named with --output or --save.
// Every write is flushed at once and checked, so that a full disk or a file-size limit ends the
// run with the file's name and the system's reason instead of a silently cut file.
#pragma once
#include <cstdio>
#include <string>

namespace bench {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates (or empties) `path`, named `option` in error lines ("--output"); an empty path means
  // standard output. False with one line.
  bool Open(const std::string& option, const std::string& path, std::string* error);
  // The same, keeping what `path` holds and writing after it.
  bool OpenToAppend(const std::string& option, const std::string& path, std::string* error);
  // Writes `text` whole and flushes it; false with one line naming the file and the reason.
  bool Write(const std::string& text, std::string* error);
  // Closes a file that was opened; false with the line when its last bytes cannot be written.
  bool Close(std::string* error);

 private:
  bool Failed(std::string* error, int code) const;
  bool OpenWith(const char* mode, const std::string& option, const std::string& path, std::string* error);

  FILE* file_ = nullptr;
  std::string name_ = "standard output";
};

// Writes `text` on standard output at once; false with one line naming it and the reason.
bool WriteStandardOutput(const std::string& text, std::string* error);

}  // namespace bench
