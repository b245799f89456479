#include "TraceFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "TransportSettings.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

enum class LineKind { RunStart, RunContinued, RunEnd, Sent, Received, Failure, Note };

struct LineShape {
  LineKind kind;
  const char* shape;
};

// Every kind of line a frame trace holds, by its text after the milliseconds: '#' stands for a
// decimal number and '*' for any text that is not empty. A line is of the first shape it
// matches; a failure line may end with the count of failures held back before it
// (kHeldBackShape). A line of no shape is not of this trace format.
constexpr LineShape kLineShapes[] = {
    {LineKind::Sent, ">> *"},
    {LineKind::Received, "<< *"},
    {LineKind::RunContinued, "-- run starts *: channel # on * (continued)"},
    {LineKind::RunStart, "-- run starts *: channel # on *"},
    {LineKind::RunEnd, "-- run ends *"},
    {LineKind::Failure, "!! device #: timeout"},
    {LineKind::Failure, "!! device #: checksum"},
    {LineKind::Failure, "!! device #: longer than a reply"},
    {LineKind::Failure, "!! device #: short reply # bytes"},
    {LineKind::Failure, "!! device #: late reply after # ms, discarded"},
    {LineKind::Failure, "!! device #: # bytes after a failed reply discarded"},
    {LineKind::Failure, "!! device #: reply does not answer this request"},
    {LineKind::Failure, "!! device #: request text is not hexadecimal"},
    {LineKind::Note, "-- *"},
};
constexpr std::string_view kHeldBackShape = " (# more failures not written)";
// The failure line that tells when a late reply's first byte came: its second number.
constexpr std::string_view kLateReplyShape = "!! device #: late reply after # ms, discarded";

// Width of the milliseconds column; wider numbers fill it without blanks.
constexpr size_t kStampWidth = 10;
// The longest quoted piece of a refused line in an error text.
constexpr size_t kQuoteLength = 40;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` has the shape, with the text of each '#' and '*' in `fields`.
bool Match(std::string_view shape, std::string_view text, std::vector<std::string_view>* fields) {
  if (shape.empty()) return text.empty();
  const char wild = shape[0];
  if (wild != '#' && wild != '*') {
    return !text.empty() && text[0] == wild && Match(shape.substr(1), text.substr(1), fields);
  }
  const size_t size_before = fields->size();
  for (size_t n = 1; n <= text.size(); ++n) {
    if (wild == '#' && !IsDigit(text[n - 1])) break;
    fields->push_back(text.substr(0, n));
    if (Match(shape.substr(1), text.substr(n), fields)) return true;
    fields->resize(size_before);
  }
  return false;
}

// The kind of a line's text and its fields; false when it has no shape of the table.
bool Classify(std::string_view text, LineKind* kind, std::vector<std::string_view>* fields, bool* late) {
  std::string_view body = text;
  std::vector<std::string_view> held;
  // The held-back count is matched from the end, on a failure line only.
  if (text.rfind("!! ", 0) == 0) {
    const size_t open = text.rfind(" (");
    if (open != std::string_view::npos && Match(kHeldBackShape, text.substr(open), &held)) body = text.substr(0, open);
  }
  for (const LineShape& s : kLineShapes) {
    fields->clear();
    if (Match(s.shape, body, fields)) {
      *kind = s.kind;
      *late = s.shape == kLateReplyShape;
      return true;
    }
  }
  return false;
}

// "2026-12-22T07:30:12.345Z", as the trace writes wall-clock times.
bool IsIsoTime(std::string_view text) {
  constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (text.size() != kForm.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (kForm[i] == 'd' ? !IsDigit(text[i]) : text[i] != kForm[i]) return false;
  }
  return true;
}

// Upper-case hexadecimal pairs, one blank between them, as the trace writes bytes.
bool ParseHexBytes(std::string_view text, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (text.size() % 3 != 2) return false;
  const auto digit = [](char c) { return IsDigit(c) ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
  for (size_t i = 0; i < text.size(); i += 3) {
    const int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0 || (i + 2 < text.size() && text[i + 2] != ' ')) return false;
    bytes->push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

// The milliseconds column: right-aligned in kStampWidth characters, then a blank.
bool SplitStamp(std::string_view line, long long* ms, std::string_view* text) {
  size_t blanks = 0;
  while (blanks < line.size() && line[blanks] == ' ') ++blanks;
  size_t end = blanks;
  while (end < line.size() && IsDigit(line[end])) ++end;
  const size_t digits = end - blanks;
  if (digits == 0 || digits > 15 || end >= line.size() || line[end] != ' ') return false;
  if (blanks > 0 ? end != kStampWidth : digits < kStampWidth) return false;
  *ms = std::stoll(std::string(line.substr(blanks, digits)));
  *text = line.substr(end + 1);
  return true;
}

std::string Quote(std::string_view text) {
  if (text.size() <= kQuoteLength) return "\"" + std::string(text) + "\"";
  return "\"" + std::string(text.substr(0, kQuoteLength)) + "...\"";
}

// A trace's lines, file after file, turned into exchanges.
class TraceParser {
 public:
  explicit TraceParser(Recording* recording) : recording_(recording) {}

  bool File(const TraceText& file, TraceError* error) {
    file_ = file.name;
    recording_->files.push_back(file.name);
    if (file.text.empty()) return Fail(0, "the file is empty", error);
    size_t start = 0;
    size_t number = 0;
    while (start < file.text.size()) {
      ++number;
      const size_t end = file.text.find('\n', start);
      if (end == std::string::npos) return Fail(number, "the line has no end: the trace is cut here", error);
      std::string_view line(file.text.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!Line(line, number, error)) return false;
      start = end + 1;
    }
    return true;
  }

  bool Finish(TraceError* error) {
    if (!run_open_) return true;
    error->path = run_file_;
    error->line = run_line_;
    error->reason = "the run that starts here has no end line: the trace is cut (or its host still runs)";
    return false;
  }

 private:
  bool Fail(size_t line, const std::string& reason, TraceError* error) const {
    error->path = file_;
    error->line = line;
    error->reason = reason;
    return false;
  }

  bool Line(std::string_view line, size_t number, TraceError* error) {
    const bool first_of_file = number == 1;
    long long ms = 0;
    std::string_view text;
    if (line.empty()) return Fail(number, "an empty line", error);
    if (!SplitStamp(line, &ms, &text))
      return Fail(number, "no milliseconds column (" + std::to_string(kStampWidth) + " wide, then a blank)", error);
    LineKind kind;
    std::vector<std::string_view> fields;
    bool late = false;
    if (!Classify(text, &kind, &fields, &late) || (kind == LineKind::Note && text.rfind("-- run ", 0) == 0))
      return Fail(number, "not a line of a frame trace: " + Quote(text), error);
    if (!begun_ && kind != LineKind::RunStart && kind != LineKind::RunContinued)
      return Fail(number, "the trace does not begin with a run's first line (cut at its start, or not a frame trace)",
                  error);
    switch (kind) {
      case LineKind::RunStart:
        return RunStart(text, fields, ms, number, error);
      case LineKind::RunContinued:
        if (!first_of_file) return Fail(number, "a run's continued line inside a file", error);
        return RunContinued(text, fields, ms, number, error);
      case LineKind::RunEnd:
        if (!IsIsoTime(fields[0])) return Fail(number, "the run's end time is not an ISO 8601 time", error);
        if (!InRun(ms, number, error)) return false;
        run_open_ = false;
        open_ = kNone;
        return true;
      case LineKind::Sent:
        return Sent(fields[0], ms, number, error);
      case LineKind::Received:
        return Received(fields[0], ms, number, error);
      case LineKind::Failure:
        if (!InRun(ms, number, error)) return false;
        if (late && open_ != kNone) LateReply(fields[1]);
        return true;
      case LineKind::Note:
        return InRun(ms, number, error);
    }
    return true;
  }

  // Checks a run's first line and takes the frame gap of its link.
  bool RunHeading(const std::vector<std::string_view>& fields, size_t number, TraceError* error) {
    if (!IsIsoTime(fields[0])) return Fail(number, "the run's start time is not an ISO 8601 time", error);
    const std::string_view what = fields[2];
    const std::string link(what.substr(0, what.find(", ")));
    const kalvera::Result<transport::Settings> settings = transport::ParseSettings(link);
    if (!settings)
      return Fail(number, "the run's link " + Quote(link) + " is not a link text: " + settings.Error(), error);
    gap_ms_ = transport::ReplyGapMs(*settings);
    return true;
  }

  bool RunStart(std::string_view text, const std::vector<std::string_view>& fields, long long ms, size_t number,
                TraceError* error) {
    if (!RunHeading(fields, number, error)) return false;
    // A run left without its end line, followed by the next, was ended by its host stopping hard.
    begun_ = true;
    run_open_ = true;
    run_text_ = std::string(text);
    run_file_ = file_;
    run_line_ = number;
    last_ms_ = ms;
    open_ = kNone;
    orphans_ = false;
    ++recording_->runs;
    return true;
  }

  // The top of a file that follows a rotation: the run of the file before goes on, or, at the
  // top of the trace, a run whose beginning was rotated away.
  bool RunContinued(std::string_view text, const std::vector<std::string_view>& fields, long long ms, size_t number,
                    TraceError* error) {
    if (!RunHeading(fields, number, error)) return false;
    const std::string_view heading = text.substr(0, text.size() - std::string_view(" (continued)").size());
    if (!begun_) {
      begun_ = true;
      run_open_ = true;
      run_text_ = std::string(heading);
      run_file_ = file_;
      run_line_ = number;
      last_ms_ = ms;
      orphans_ = true;  // what came back to requests in the files rotated away
      ++recording_->runs;
      return true;
    }
    if (!run_open_) return Fail(number, "continues a run that has ended: are the files in time order?", error);
    if (heading != run_text_)
      return Fail(number, "continues a run other than the one of " + run_file_ + ":" + std::to_string(run_line_),
                  error);
    return InRun(ms, number, error);
  }

  // A line of a run: there must be one, and time must not go back.
  bool InRun(long long ms, size_t number, TraceError* error) {
    if (!run_open_) return Fail(number, "a line after its run's end", error);
    if (ms < last_ms_)
      return Fail(number,
                  "time goes back from " + std::to_string(last_ms_) + " to " + std::to_string(ms) +
                      " ms: lines out of order, edited, or files not in time order",
                  error);
    last_ms_ = ms;
    return true;
  }

  bool Sent(std::string_view hex, long long ms, size_t number, TraceError* error) {
    if (!InRun(ms, number, error)) return false;
    std::vector<uint8_t> bytes;
    if (!ParseHexBytes(hex, &bytes)) return Fail(number, "the bytes are not upper-case hexadecimal pairs", error);
    Request request;
    if (bytes.size() != kRequestSize)
      return Fail(number,
                  "a request of " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(kRequestSize),
                  error);
    const FrameError bad = ParseRequest(bytes.data(), bytes.size(), &request);
    if (bad != FrameError::None) return Fail(number, std::string("not a request: ") + FrameErrorText(bad), error);
    RecordedExchange exchange;
    std::copy(bytes.begin(), bytes.end(), exchange.request.begin());
    exchange.file = static_cast<uint32_t>(recording_->files.size() - 1);
    exchange.line = static_cast<uint32_t>(number);
    recording_->exchanges.push_back(std::move(exchange));
    open_ = recording_->exchanges.size() - 1;
    sent_ms_ = ms;
    orphans_ = false;
    return true;
  }

  // When the kernel stamped a piece it received tells when its first byte came: a reply-sized
  // first piece as it was complete; a piece in the millisecond of the one before it, with that
  // one; any other piece when the silence after it ended, a frame gap after its last byte.
  bool Received(std::string_view hex, long long ms, size_t number, TraceError* error) {
    if (!InRun(ms, number, error)) return false;
    RecordedChunk chunk;
    if (!ParseHexBytes(hex, &chunk.bytes)) return Fail(number, "the bytes are not upper-case hexadecimal pairs", error);
    if (open_ == kNone) {
      if (orphans_) return true;
      return Fail(number, "bytes received before any request of the run", error);
    }
    std::vector<RecordedChunk>& answer = recording_->exchanges[open_].answer;
    const int raw = static_cast<int>(std::min<long long>(ms - sent_ms_, kMaxOffsetMs));
    int offset;
    if (answer.empty()) offset = chunk.bytes.size() == kReplySize ? raw : raw - gap_ms_;
    else offset = ms == chunk_ms_ ? answer.back().offset_ms : raw - gap_ms_;
    chunk.offset_ms = std::max(offset, answer.empty() ? 0 : answer.back().offset_ms);
    chunk_ms_ = ms;
    answer.push_back(std::move(chunk));
    return true;
  }

  // The kernel says when a late reply's first byte came: the piece just received is put there.
  void LateReply(std::string_view after_ms) {
    std::vector<RecordedChunk>& answer = recording_->exchanges[open_].answer;
    if (answer.empty() || after_ms.size() > 9) return;
    const int at = std::stoi(std::string(after_ms));
    const int floor = answer.size() > 1 ? answer[answer.size() - 2].offset_ms : 0;
    const int stamped = static_cast<int>(std::min<long long>(chunk_ms_ - sent_ms_, kMaxOffsetMs));
    answer.back().offset_ms = std::clamp(at, floor, std::max(floor, stamped));
  }

  static constexpr size_t kNone = static_cast<size_t>(-1);
  static constexpr long long kMaxOffsetMs = 24LL * 3600 * 1000;

  Recording* recording_;
  std::string file_;
  bool begun_ = false;
  bool run_open_ = false;
  bool orphans_ = false;  // received lines before the first request belong to files not given
  std::string run_text_;  // the open run's first line, without "(continued)"
  std::string run_file_;
  size_t run_line_ = 0;
  long long last_ms_ = 0;
  int gap_ms_ = 0;
  size_t open_ = kNone;  // the exchange that received lines belong to
  long long sent_ms_ = 0;
  long long chunk_ms_ = 0;
};

// "DIR/NAME.log.3" -> ("DIR/NAME.log", 3); "DIR/NAME.log" -> ("DIR/NAME.log", 0).
std::pair<std::string, int> RotationOf(const std::string& path) {
  const fs::path p(path);
  const std::string suffix = p.extension().string();
  long n;
  if (suffix.size() > 1 && transport::ParseDecimal(suffix.substr(1), 1, 999, &n))
    return {path.substr(0, path.size() - suffix.size()), static_cast<int>(n)};
  return {path, 0};
}

bool IsTraceName(const std::string& name) {
  const std::string stem = RotationOf(name).first;
  return stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".log") == 0;
}

bool ReadWhole(const std::string& path, std::string* text, TraceError* error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  if (in) all << in.rdbuf();
  if (!in || in.bad()) {
    *error = {path, 0, std::string("cannot be read: ") + std::strerror(errno)};
    return false;
  }
  *text = all.str();
  return true;
}

}  // namespace

// One line that a terminal shows as it is: control characters of a file name or a quoted line
// become '?'.
std::string TraceError::Text() const {
  std::string text = path + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + reason;
  for (char& c : text) c = static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return text;
}

bool TraceFiles(const std::vector<std::string>& paths, std::vector<std::string>* files, TraceError* error) {
  files->clear();
  for (const std::string& path : paths) {
    std::error_code failed;
    if (!fs::is_directory(path, failed)) {
      files->push_back(path);
      continue;
    }
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, failed)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && IsTraceName(name)) found.push_back((fs::path(path) / name).string());
    }
    std::map<std::string, int> stems;
    for (const std::string& f : found) ++stems[RotationOf(f).first];
    if (failed || stems.size() != 1) {
      std::string names;
      for (const auto& [stem, count] : stems) names += (names.empty() ? "" : ", ") + fs::path(stem).filename().string();
      *error = {path, 0,
                failed          ? "cannot be listed: " + failed.message()
                : stems.empty() ? "holds no trace file (NAME.log, NAME.log.1, ...)"
                                : "holds the traces of several lines (" + names + "): name one's files"};
      return false;
    }
    files->insert(files->end(), found.begin(), found.end());
  }
  // Oldest first within each trace; traces of different names keep the order they came in.
  std::map<std::string, size_t> first_seen;
  for (const std::string& f : *files) first_seen.emplace(RotationOf(f).first, first_seen.size());
  std::stable_sort(files->begin(), files->end(), [&](const std::string& a, const std::string& b) {
    const auto ra = RotationOf(a), rb = RotationOf(b);
    if (ra.first != rb.first) return first_seen[ra.first] < first_seen[rb.first];
    return ra.second > rb.second;
  });
  files->erase(std::unique(files->begin(), files->end()), files->end());  // a file named twice
  return true;
}

std::string Where(const Recording& recording, const RecordedExchange& exchange) {
  return recording.files.at(exchange.file) + ":" + std::to_string(exchange.line);
}

bool ParseTrace(const std::vector<TraceText>& files, Recording* recording, TraceError* error) {
  *recording = Recording();
  TraceParser parser(recording);
  for (const TraceText& file : files) {
    if (!parser.File(file, error)) return false;
  }
  return parser.Finish(error);
}

// One file at a time, so that only the file being parsed is held as text.
bool ReadTrace(const std::vector<std::string>& paths, Recording* recording, TraceError* error) {
  std::vector<std::string> names;
  if (!TraceFiles(paths, &names, error)) return false;
  *recording = Recording();
  TraceParser parser(recording);
  for (const std::string& name : names) {
    TraceText file{name, std::string()};
    if (!ReadWhole(name, &file.text, error) || !parser.File(file, error)) return false;
  }
  return parser.Finish(error);
}

}  // namespace sim
