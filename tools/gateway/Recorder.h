// A line's time series in files of its own in the recorder's directory: LINE-YYYY-MM-DD.csv (or
// .jsonl) for each day (UTC), then LINE-YYYY-MM-DD.2.csv, .3, ... for the day's further files:
// when a file reaches the recorder's size (rotate "size"), or a line started anew has other
// columns than the day's CSV file. A line started again on the same day writes on at the end
// of its last file. The rows are the bench host's series rows, written when a tag's value
// moved past its deadband, a link changed or nothing was written yet; a tag within its
// deadband shows the value recorded last. Of the line's files the newest `keep` are kept.
// Every write is checked: one that fails is an error line in the log and the line's recorder
// state, the line polls on, and rows are counted as lost until a file can be written again
// (tried each minute).
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "GatewayConfig.h"
#include "Log.h"
#include "OutputFile.h"
#include "Presentation.h"
#include "Result.h"
#include "Series.h"
#include "Snapshot.h"
#include "WallClock.h"

namespace gateway {

// How long a recorder that could not write waits before it tries again.
constexpr std::chrono::seconds kRecorderRetry{60};

struct RecorderState {
  std::string file;     // the file written now; empty before the first row
  uint64_t rows = 0;    // rows written since the line's recorder began
  uint64_t lost = 0;    // rows that could not be written
  std::string failure;  // the last write's failure while it lasts; empty while rows are written
};

class Recorder {
 public:
  Recorder(RecorderConfig config, std::string line, std::vector<TagOptions> tags, Log* log);
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  const RecorderConfig& Config() const { return config_; }
  // Records `snapshot`, taken at `now`, when something moved; on the line's thread.
  void Observe(const bench::Snapshot& snapshot, bench::WallTime now);
  // From any thread.
  RecorderState State() const;

 private:
  bool Moved(const bench::Snapshot& snapshot);
  // The tags' shown values, for those presented.
  std::vector<bench::SeriesShown> Shown(const std::vector<bench::TagState>& tags) const;
  // The row of the values that went out last.
  std::string Row(const bench::Snapshot& snapshot, bench::WallTime now) const;
  // A file for a row at `now` open: the day's last one while it may take more, else a new one.
  kalvera::Result<void> Ready(const bench::Snapshot& snapshot, bench::WallTime now);
  kalvera::Result<void> OpenNext(const std::string& day, const std::string& header);
  void Prune() const;
  void Fail(const std::string& error, bench::WallTime now);

  const RecorderConfig config_;
  const std::string line_;
  const std::vector<TagOptions> tags_;
  Log* log_;

  Deadband deadband_;
  std::vector<bool> tag_links_, device_links_;
  bool comm_link_ = false;
  bool first_ = true;

  bench::OutputFile out_;
  bool open_ = false;
  std::string day_;     // the day of the file open now, YYYY-MM-DD
  uint64_t bytes_ = 0;  // the size of the file open now
  bench::WallTime retry_at_{};

  mutable std::mutex mutex_;
  RecorderState state_;
};

// Whether two recorder settings are the same.
bool SameRecorder(const RecorderConfig& a, const RecorderConfig& b);

// LINE-DAY.EXT for the day's first file (number 1), LINE-DAY.N.EXT for the others; and back,
// the number of a file of that line and extension, 0 for any other name. DAY is YYYY-MM-DD.
std::string RecordFileName(const std::string& line, const std::string& day, int number, const std::string& ext);
int RecordFileNumber(const std::string& name, const std::string& line, const std::string& ext, std::string* day);

}  // namespace gateway
