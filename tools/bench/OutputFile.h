// Where the bench host's reports go: standard output, or a file named with --output.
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

  // Creates (or empties) `path`; an empty path means standard output. False with one line.
  bool Open(const std::string& path, std::string* error);
  FILE* Stream() const { return file_ ? file_ : stdout; }

 private:
  FILE* file_ = nullptr;
};

}  // namespace bench
