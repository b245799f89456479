// A log file that keeps its size, for a gateway that has no journal: each line with its time
// (bench::IsoTime, UTC); when a line would take the file past its size, the file is closed and
// becomes NAME.1 (NAME.1 becomes NAME.2, and so on; the oldest beyond the number kept is
// removed), and a new file begins.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "Log.h"
#include "Result.h"

namespace gateway {

// The service's log beside its configuration: 4 MiB a file, the current one and 4 older ones.
constexpr uint64_t kLogFileBytes = 4u << 20;
constexpr int kLogFilesKept = 4;

// "C:\gw\gateway.json" -> "C:\gw\kalvera-gateway.log"; the name alone: the current directory.
std::string LogFileBeside(const std::string& config_path);

class RotatingLogFile : public LogSink {
 public:
  // `kept`: the older files kept beside the current one.
  RotatingLogFile(std::string path, uint64_t max_bytes, int kept);
  ~RotatingLogFile() override;
  RotatingLogFile(const RotatingLogFile&) = delete;
  RotatingLogFile& operator=(const RotatingLogFile&) = delete;

  // Opens the file to append to it.
  kalvera::Result<void> Open();
  const std::string& Path() const { return path_; }

  bool Write(const char* level, const std::string& line) override;

 private:
  bool Rotate();

  std::string path_;
  uint64_t max_bytes_;
  int kept_;
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace gateway
