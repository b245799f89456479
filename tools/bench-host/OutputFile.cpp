/*
 * Writes report text to a named file or to standard output and turns each failure into one error
 * line. A null file_ stands for standard output, so an object that was never opened, or was given
 * an empty path, still writes there.
 */
#include "OutputFile.h"

#include <cerrno>
#include <cstring>

#include "JsonText.h"
#include "ProcessText.h"

namespace bench {

using kalvera::Result;

OutputFile::~OutputFile() {
  // A failure to close goes unreported here; callers that must know call Close first.
  if (file_) std::fclose(file_);
}

Result<void> OutputFile::Open(const std::string& option, const std::string& path) {
  return OpenWith("wb", option, path);
}

Result<void> OutputFile::OpenToAppend(const std::string& option, const std::string& path) {
  return OpenWith("ab", option, path);
}

Result<void> OutputFile::OpenWith(const char* mode, const std::string& option, const std::string& path) {
  if (path.empty()) return {};
  if (!IsUtf8(path)) return Unexpected(option + ": the file name is not valid UTF-8 text");
  name_ = option + " " + path;
  file_ = OpenFile(path, mode);
  if (!file_) return Unexpected(name_ + ": cannot be written");
  return {};
}

Result<void> OutputFile::Failed(int code) const {
  return Unexpected(name_ + ": cannot be written: " + (code != 0 ? std::strerror(code) : "the write failed"));
}

Result<void> OutputFile::Write(const std::string& text) {
  // Cleared so that Failed does not report a stale code from an earlier call.
  errno = 0;
  if (WriteWhole(file_ ? file_ : stdout, text)) return {};
  return Failed(errno);
}

Result<void> OutputFile::Close() {
  if (!file_) return {};
  FILE* const file = file_;
  // Forgotten before fclose, because the stream is gone even when closing fails and the destructor
  // must not close it again.
  file_ = nullptr;
  errno = 0;
  if (std::fclose(file) == 0) return {};
  return Failed(errno);
}

Result<void> WriteStandardOutput(const std::string& text) {
  OutputFile out;
  return out.Write(text);
}

}  // namespace bench
