#include "OutputFile.h"

#include <cerrno>
#include <cstring>

#include "JsonText.h"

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
  file_ = std::fopen(path.c_str(), mode);
  if (!file_) *error = name_ + ": cannot be written";
  return file_ != nullptr;
}

bool OutputFile::Failed(std::string* error, int code) const {
  *error = name_ + ": cannot be written: " + (code != 0 ? std::strerror(code) : "the write failed");
  return false;
}

bool OutputFile::Write(const std::string& text, std::string* error) {
  FILE* const out = file_ ? file_ : stdout;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return Failed(error, errno);
  if (std::fflush(out) != 0 || std::ferror(out)) return Failed(error, errno);
  return true;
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
