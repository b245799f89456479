#include "SmallFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ProcessText.h"

namespace bench {

namespace {

std::string CannotRead(const std::string& path, int code) {
  return path + ": cannot be read" + (code != 0 ? std::string(": ") + std::strerror(code) : std::string());
}

}  // namespace

kalvera::Result<std::string> ReadSmallFile(const std::string& path, size_t limit) {
  errno = 0;
  const std::unique_ptr<FILE, int (*)(FILE*)> file(OpenFile(path, "rb"), &std::fclose);
  if (!file) return kalvera::Unexpected(CannotRead(path, errno));
  // One byte past the limit tells a file of exactly `limit` bytes from a longer one.
  std::string read(limit + 1, '\0');
  const size_t got = std::fread(read.data(), 1, read.size(), file.get());
  if (std::ferror(file.get())) return kalvera::Unexpected(CannotRead(path, errno));
  if (got > limit) return kalvera::Unexpected(path + ": is larger than " + std::to_string(limit) + " bytes");
  read.resize(got);
  return read;
}

}  // namespace bench
