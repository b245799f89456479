#include "OutputFile.h"

#include <cerrno>
#include <cstring>

#include "JsonText.h"
#include "ProcessText.h"

namespace bench {

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
}

bool OutputFile::Open(const std::string& option, const std::string& path, std::string* error) {
  return OpenWith("wb", option, path, error);
}

bool OutputFile::OpenToAppend(const std::string& option, const std::string& path, std::string* error) {
  return OpenWith("ab", option, path, error);
}

bool OutputFile::OpenWith(const char* mode, const std::string& option, const std::string& path, std::string* error) {
  if (path.empty()) return true;
  if (!IsUtf8(path)) {
    *error = option + ": the file name is not valid UTF-8 text";
    return false;
  }
  name_ = option + " " + path;
  file_ = OpenFile(path, mode);
  if (!file_) *error = name_ + ": cannot be written";
  return file_ != nullptr;
}

bool OutputFile::Failed(std::string* error, int code) const {
  *error = name_ + ": cannot be written: " + (code != 0 ? std::strerror(code) : "the write failed");
  return false;
}

bool OutputFile::Write(const std::string& text, std::string* error) {
  errno = 0;
  return WriteWhole(file_ ? file_ : stdout, text) || Failed(error, errno);
}

bool OutputFile::Close(std::string* error) {
  if (!file_) return true;
  FILE* const file = file_;
  file_ = nullptr;
  errno = 0;
  return std::fclose(file) == 0 || Failed(error, errno);
}

bool WriteStandardOutput(const std::string& text, std::string* error) {
  OutputFile out;
  return out.Write(text, error);
}

}  // namespace bench
