#include "OutputFile.h"

#include "JsonText.h"

namespace bench {

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
}

bool OutputFile::Open(const std::string& path, std::string* error) {
  if (path.empty()) return true;
  if (!IsUtf8(path)) {
    *error = "--output: the file name is not valid UTF-8 text";
    return false;
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) *error = "--output " + path + ": cannot be written";
  return file_ != nullptr;
}

}  // namespace bench
