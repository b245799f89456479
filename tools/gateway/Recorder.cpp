/*
 * Appends a row to the line's current file whenever a snapshot differs enough from what was
 * recorded. Observe leads: Moved decides and remembers, Row makes the text, Ready sees to the
 * right file, through OpenNext when a new one is due, and the row is written. A failure on the way
 * goes to Fail, which closes the file and sets a pause before the next try. The mutex guards only
 * `state_`, which State() copies out; the other members have no lock, so calls of Observe must not
 * overlap.
 */
#include "Recorder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "Series.h"

namespace gateway {

namespace fs = std::filesystem;

namespace {

std::string Extension(const RecorderConfig& config) {
  return config.format == RecorderConfig::Format::kCsv ? "csv" : "jsonl";
}

// YYYY-MM-DD in UTC.
std::string DayOf(bench::WallTime time) { return bench::IsoTime(time).substr(0, 10); }

bool IsDay(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Puts back the line break that getline drops, so that the result can be compared with a whole
// header. Binary mode keeps the bytes as they were written.
std::string FirstLine(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string line;
  std::getline(file, line);
  return line + "\n";
}

}  // namespace

bool SameRecorder(const RecorderConfig& a, const RecorderConfig& b) {
  return a.format == b.format && a.directory == b.directory && a.rotate == b.rotate && a.max_size_mb == b.max_size_mb &&
         a.keep == b.keep;
}

// The first file of a day has no number: "pump-DAY.csv", then "pump-DAY.2.csv". RecordFileNumber
// reads these names back, so the two must change together.
std::string RecordFileName(const std::string& line, const std::string& day, int number, const std::string& ext) {
  return line + "-" + day + (number > 1 ? "." + std::to_string(number) : "") + "." + ext;
}

int RecordFileNumber(const std::string& name, const std::string& line, const std::string& ext, std::string* day) {
  const std::string head = line + "-", tail = "." + ext;
  // The length is tested first, so that head, day and tail cannot overlap in a short name.
  if (name.size() < head.size() + 10 + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return 0;
  const std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
  // Also keeps apart lines whose names begin alike: for line "a", the file "a-b-DAY.csv" leaves
  // "b-DAY", which does not begin with a day.
  if (!IsDay(middle.substr(0, 10))) return 0;
  *day = middle.substr(0, 10);
  if (middle.size() == 10) return 1;
  const std::string number = middle.substr(10);
  // ".N" with N from 2 on, written without leading zeros: the names RecordFileName gives.
  if (number.size() < 2 || number.size() > 7 || number[0] != '.' || number[1] == '0') return 0;
  for (size_t i = 1; i < number.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(number[i]))) return 0;
  }
  // At most six digits get here, so stoi cannot overflow.
  const int n = std::stoi(number.substr(1));
  return n >= 2 ? n : 0;
}

Recorder::Recorder(RecorderConfig config, std::string line, std::vector<TagOptions> tags, Log* log)
    : config_(std::move(config)), line_(std::move(line)), tags_(std::move(tags)), log_(log), deadband_(tags_) {}

RecorderState Recorder::State() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return state_;
}

// Changes what it compares with, so it must run once per snapshot. A change counts as seen even
// when its row is lost afterwards; it is not offered again.
bool Recorder::Moved(const bench::Snapshot& s) {
  bool moved = first_ || s.comm_link != comm_link_;
  first_ = false;
  comm_link_ = s.comm_link;
  tag_links_.resize(s.tags.size(), false);
  device_links_.resize(s.devices.size(), false);
  for (size_t i = 0; i < s.tags.size(); ++i) {
    // ShouldPublish stands left of the || so that it runs for every tag. The other way round, the
    // first change would keep the later tags from storing their values, and Row would write old
    // ones.
    moved = deadband_.ShouldPublish(i, s.tags[i].value) || moved;
    moved = moved || tag_links_[i] != s.tags[i].link;
    tag_links_[i] = s.tags[i].link;
  }
  for (size_t i = 0; i < s.devices.size(); ++i) {
    moved = moved || device_links_[i] != s.devices[i].link;
    device_links_[i] = s.devices[i].link;
  }
  return moved;
}

std::vector<bench::SeriesShown> Recorder::Shown(const std::vector<bench::TagState>& tags) const {
  std::vector<bench::SeriesShown> shown(tags.size());
  for (size_t i = 0; i < tags.size() && i < tags_.size(); ++i) {
    if (!IsPresented(tags_[i])) continue;
    const std::optional<double> value = ShownValue(tags_[i], tags[i].value);
    shown[i] = {DisplayName(tags_[i]), tags_[i].unit, value ? nlohmann::json(*value) : nlohmann::json(),
                ShownText(tags_[i], tags[i].value)};
  }
  return shown;
}

std::string Recorder::Row(const bench::Snapshot& snapshot, bench::WallTime now) const {
  bench::Snapshot held = snapshot;
  // Each tag is written with the value that last passed its deadband, not the current one: with a
  // deadband of 5, a tag recorded at 100 and now at 103 is written as 100 when another tag causes
  // the row. Moved must have run before.
  for (size_t i = 0; i < held.tags.size(); ++i) held.tags[i].value = deadband_.Last(i);
  if (config_.format == RecorderConfig::Format::kJsonl)
    return bench::SeriesJsonLine(held, now, false, Shown(held.tags));
  return bench::SeriesCsvRow(held, now, Shown(held.tags));
}

void Recorder::Observe(const bench::Snapshot& snapshot, bench::WallTime now) {
  if (!Moved(snapshot)) return;
  // Read once, before the attempt, to tell below whether this row ends a failure. State() releases
  // the mutex on return, so the guards further down can take it.
  const bool failing = !State().failure.empty();
  // Until the pause is over, rows are counted as lost without touching the disk.
  if (failing && now < retry_at_) {
    std::lock_guard<std::mutex> guard(mutex_);
    ++state_.lost;
    return;
  }
  const std::string row = Row(snapshot, now);
  if (const kalvera::Result<void> ready = Ready(snapshot, now); !ready) {
    Fail(ready.Error(), now);
    return;
  }
  if (const kalvera::Result<void> written = out_.Write(row); !written) {
    Fail(written.Error(), now);
    return;
  }
  bytes_ += row.size();
  std::lock_guard<std::mutex> guard(mutex_);
  ++state_.rows;
  if (failing) {
    log_->Info("line " + line_ + ": the recorder writes to " + state_.file + " again; " + std::to_string(state_.lost) +
               (state_.lost == 1 ? " row was" : " rows were") + " not recorded");
    state_.failure.clear();
  }
}

// Counts the row as lost and marks the file closed, so the next try goes through OpenNext again.
// Only the first error of a failure is kept and logged; `state_.failure` stays set until a row is
// written, which keeps the log from filling.
void Recorder::Fail(const std::string& error, bench::WallTime now) {
  (void)out_.Close();
  open_ = false;
  retry_at_ = now + kRecorderRetry;
  std::lock_guard<std::mutex> guard(mutex_);
  ++state_.lost;
  if (!state_.failure.empty()) return;
  state_.failure = error;
  log_->Error("line " + line_ + ": recorder: " + error + "; the line polls on, its rows are not recorded until " +
              "the file can be written (tried again each minute)");
}

kalvera::Result<void> Recorder::Ready(const bench::Snapshot& snapshot, bench::WallTime now) {
  const std::string day = DayOf(now);
  // The size is tested before a row is written, so a file may pass its limit by part of a row.
  // With a limit of 1, a file of 1048500 bytes still takes a row, and the next row begins a new
  // file.
  const bool full = config_.rotate == RecorderConfig::Rotate::kSize &&
                    static_cast<double>(bytes_) >= config_.max_size_mb * 1024 * 1024;
  // A new day begins a new file under either setting of `rotate`.
  if (open_ && day == day_ && !full) return {};
  if (open_) {
    if (const kalvera::Result<void> closed = out_.Close(); !closed) return closed;
  }
  open_ = false;
  const bool csv = config_.format == RecorderConfig::Format::kCsv;
  const std::string header = csv ? bench::SeriesCsvHeader(snapshot, Shown(snapshot.tags)) : std::string();
  return OpenNext(day, header);
}

kalvera::Result<void> Recorder::OpenNext(const std::string& day, const std::string& header) {
  const fs::path dir = fs::u8path(config_.directory);
  std::error_code failed;
  fs::create_directories(dir, failed);
  if (failed) return kalvera::Unexpected(config_.directory + ": cannot be created: " + failed.message());
  const std::string ext = Extension(config_);
  // The highest number among this line's files of the day; 0 when there is none.
  int last = 0;
  for (fs::directory_iterator it(dir, failed), end; !failed && it != end; it.increment(failed)) {
    std::string file_day;
    const int n = RecordFileNumber(it->path().filename().u8string(), line_, ext, &file_day);
    if (n > 0 && file_day == day) last = std::max(last, n);
  }
  int number = std::max(last, 1);
  fs::path path = dir / fs::u8path(RecordFileName(line_, day, number, ext));
  uint64_t size = 0;
  if (last > 0) {
    size = static_cast<uint64_t>(fs::file_size(path, failed));
    const bool full = config_.rotate == RecorderConfig::Rotate::kSize &&
                      static_cast<double>(size) >= config_.max_size_mb * 1024 * 1024;
    // A CSV file whose first line differs from the header has other columns, so the rows go to a
    // new file. JSON lines have an empty header and skip this.
    const bool other_columns = !header.empty() && size > 0 && FirstLine(path) != header;
    // A file whose size cannot be read is passed over for the next number too, rather than failing
    // the recorder.
    if (failed || full || other_columns) {
      path = dir / fs::u8path(RecordFileName(line_, day, ++number, ext));
      size = 0;
    }
  }
  if (const kalvera::Result<void> opened = out_.OpenToAppend("recorder", path.u8string()); !opened) return opened;
  open_ = true;
  day_ = day;
  // Starts from what the file already holds, so the limit also counts rows of earlier runs.
  bytes_ = size;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    state_.file = path.u8string();
  }
  // A file continued with rows in it has its header already; an empty one still needs it.
  if (size == 0 && !header.empty()) {
    if (const kalvera::Result<void> written = out_.Write(header); !written) return written;
    bytes_ += header.size();
  }
  // They differ only when a new file was begun: none yet gives 1 against 0, a full third file
  // gives 4 against 3. Continuing a file adds none, so nothing needs deleting.
  if (number != last) Prune();
  return {};
}

// The line's files beyond the newest `keep`, oldest first, are deleted; other files are left.
void Recorder::Prune() const {
  const std::string ext = Extension(config_);
  struct Found {
    std::string day;
    int number;
    fs::path path;
  };
  std::vector<Found> files;
  std::error_code failed;
  for (fs::directory_iterator it(fs::u8path(config_.directory), failed), end; !failed && it != end;
       it.increment(failed)) {
    std::string day;
    const int n = RecordFileNumber(it->path().filename().u8string(), line_, ext, &day);
    if (n > 0 && it->is_regular_file(failed)) files.push_back({day, n, it->path()});
  }
  if (files.size() <= static_cast<size_t>(config_.keep)) return;
  // Days in this form sort by time as text. Numbers are compared as numbers, so .10 comes after
  // .9.
  std::sort(files.begin(), files.end(),
            [](const Found& a, const Found& b) { return a.day != b.day ? a.day < b.day : a.number < b.number; });
  // Leaves the newest `keep`: with 7 files and 5 to keep, those at 0 and 1 go. Adding on the left
  // avoids an unsigned subtraction.
  for (size_t i = 0; i + static_cast<size_t>(config_.keep) < files.size(); ++i) {
    // remove also returns false, without an error, for a file already gone; that needs no warning.
    // A file that cannot be deleted does not stop the others.
    if (!fs::remove(files[i].path, failed) && failed)
      log_->Warning("line " + line_ + ": recorder: " + files[i].path.u8string() +
                    ": cannot be deleted: " + failed.message());
  }
}

}  // namespace gateway
