/*
 * Appends lines with their time to a file and, when the next one would pass the size limit, moves
 * the file aside to numbered copies. Open must succeed before the first Write; from then on size_
 * follows the file's length. There is no lock here: Log calls its sink under its own.
 */
#include "LogFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ProcessText.h"
#include "WallClock.h"

namespace gateway {

namespace fs = std::filesystem;

std::string LogFileBeside(const std::string& config_path) {
  // "conf/gw.json" gives "conf/kalvera-gateway.log"; a bare name gives a file in the working
  // directory.
  const size_t slash = config_path.find_last_of("/\\");
  return (slash == std::string::npos ? std::string() : config_path.substr(0, slash + 1)) + "kalvera-gateway.log";
}

RotatingLogFile::RotatingLogFile(std::string path, uint64_t max_bytes, int kept)
    : path_(std::move(path)), max_bytes_(max_bytes), kept_(kept) {}

RotatingLogFile::~RotatingLogFile() {
  if (file_) std::fclose(file_);
}

kalvera::Result<void> RotatingLogFile::Open() {
  file_ = bench::OpenFile(path_, "ab");
  if (!file_) return kalvera::Unexpected(path_ + ": " + std::strerror(errno));
  // Opening for append need not place the position at the end before the first write.
  std::fseek(file_, 0, SEEK_END);
  const long size = std::ftell(file_);
  size_ = size > 0 ? static_cast<uint64_t>(size) : 0;
  return {};
}

bool RotatingLogFile::Write(const char*, const std::string& line) {
  const std::string text = bench::IsoTime(std::chrono::system_clock::now()) + " " + line + "\n";
  // With a limit of 100, 90 bytes and a text of 20 rotate first. An empty file takes a text of any
  // length, so a long one cannot rotate forever.
  if (size_ > 0 && size_ + text.size() > max_bytes_ && !Rotate()) return false;
  if (!file_) return false;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) return false;
  size_ += text.size();
  return true;
}

// The file is closed first: Windows renames no file that is open. When it cannot be moved
// aside (a reader holds it without sharing), the lines go on at its end rather than over it.
bool RotatingLogFile::Rotate() {
  std::fclose(file_);
  const fs::path current = fs::u8path(path_);
  auto older = [&](int n) { return fs::u8path(path_ + "." + std::to_string(n)); };
  std::error_code failed;
  if (kept_ > 0) {
    fs::remove(older(kept_), failed);
    // Goes from the oldest down so that no copy overwrites one still to be moved: with 3 kept, .2
    // becomes .3, then .1 becomes .2.
    for (int n = kept_ - 1; n >= 1; --n) fs::rename(older(n), older(n + 1), failed);
    // Missing copies are expected; only moving the current file decides.
    failed.clear();
    fs::rename(current, older(1), failed);
  } else {
    fs::remove(current, failed);
  }
  file_ = nullptr;
  if (failed) return Open().Ok();
  file_ = bench::OpenFile(path_, "wb");
  size_ = 0;
  return file_ != nullptr;
}

}  // namespace gateway
