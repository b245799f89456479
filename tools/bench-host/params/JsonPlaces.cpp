#include "JsonPlaces.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string_view>
#include <vector>

#include <utf8cpp/utf8.h>
#include <nlohmann/json.hpp>

namespace bench {

namespace {

using nlohmann::json;

// A character iterator that tells how many characters the parser has taken so far: the parser
// reads forward only, and a callback of the reader below sees the count of the token just read.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char* begin, size_t* taken) : at_(at), begin_(begin), taken_(taken) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *taken_ = static_cast<size_t>(at_ - begin_);
    return *this;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char* begin_;
  size_t* taken_;
};

// Takes down the path and line of each key and list item as the parser meets them.
class PlaceRecorder : public nlohmann::json_sax<json> {
 public:
  PlaceRecorder(const std::string& text, const size_t* taken, size_t max_depth, std::map<std::string, int>* lines)
      : text_(text), taken_(taken), max_depth_(max_depth), lines_(lines) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') line_ends_.push_back(i);
    }
  }

  int error_line = 0;
  std::string error;

  bool null() override { return Scalar(); }
  bool boolean(bool) override { return Scalar(); }
  bool number_integer(number_integer_t) override { return Scalar(); }
  bool number_unsigned(number_unsigned_t) override { return Scalar(); }
  bool number_float(number_float_t, const string_t&) override { return Scalar(); }
  bool string(string_t&) override { return Scalar(); }
  bool binary(binary_t&) override { return Scalar(); }
  bool start_object(std::size_t) override { return Open(false); }
  bool start_array(std::size_t) override { return Open(true); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

  bool key(string_t& name) override {
    Frame& object = frames_.back();
    object.key_path = KeyPath(object.path, name);
    const int line = LineAt(*taken_);
    if (!object.keys.insert(name).second) return Fail(line, object.key_path + ": the key is given twice");
    lines_->emplace(object.key_path, line);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& e) override {
    return Fail(LineAt(position, true), ParserReason(e.what()));
  }

 private:
  struct Frame {
    bool list = false;
    std::string path;
    size_t items = 0;            // of a list: the items seen
    std::set<std::string> keys;  // of an object: the keys seen
    std::string key_path;        // of an object: the path of the last key
  };

  // The line of the last character taken when `taken` characters were read (the parser reads
  // one past a number, which is on the number's line or ends it). An error at the end of the
  // text is on its last line that is not blank: `blanks_before` passes back over them.
  int LineAt(size_t taken, bool blanks_before = false) const {
    size_t at = std::min(taken, text_.size());
    while (blanks_before && at > 1 && std::string_view(" \t\r\n").find(text_[at - 1]) != std::string_view::npos) --at;
    const size_t offset = at == 0 ? 0 : at - 1;
    return 1 + static_cast<int>(std::lower_bound(line_ends_.begin(), line_ends_.end(), offset) - line_ends_.begin());
  }

  // The path of the value that begins now; a list item's line is taken here.
  std::string ValuePath() {
    if (frames_.empty()) return std::string();
    Frame& parent = frames_.back();
    if (!parent.list) return parent.key_path;
    const std::string path = ItemPath(parent.path, parent.items++);
    lines_->emplace(path, LineAt(*taken_));
    return path;
  }

  bool Scalar() {
    ValuePath();
    return true;
  }

  bool Open(bool list) {
    Frame frame;
    frame.list = list;
    frame.path = ValuePath();
    if (frames_.size() >= max_depth_) return Fail(LineAt(*taken_), "nested deeper than a file of this kind is");
    frames_.push_back(std::move(frame));
    return true;
  }

  bool Close() {
    frames_.pop_back();
    return true;
  }

  bool Fail(int line, std::string reason) {
    error_line = line;
    error = std::move(reason);
    return false;
  }

  // The parser's reason without its prefix ("[json.exception.parse_error.101] parse error at
  // line 2, column 26: "), since the line is said apart. The bytes it quotes from the text are
  // made valid UTF-8 (U+FFFD for a bad one).
  static std::string ParserReason(const std::string& message) {
    const size_t column = message.find(", column ");
    const size_t colon = column == std::string::npos ? std::string::npos : message.find(": ", column);
    const size_t bracket = message.find("] ");
    const size_t from = colon != std::string::npos ? colon + 2 : bracket != std::string::npos ? bracket + 2 : 0;
    std::string reason;
    utf8::replace_invalid(message.begin() + static_cast<std::ptrdiff_t>(from), message.end(),
                          std::back_inserter(reason));
    return reason;
  }

  const std::string& text_;
  const size_t* taken_;
  const size_t max_depth_;
  std::map<std::string, int>* lines_;
  std::vector<size_t> line_ends_;
  std::vector<Frame> frames_;
};

}  // namespace

std::string KeyPath(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

std::string ItemPath(const std::string& path, size_t index) { return path + "[" + std::to_string(index) + "]"; }

kalvera::Result<void> JsonPlaces::Read(const std::string& text, size_t max_depth) {
  lines_.clear();
  size_t taken = 0;
  PlaceRecorder recorder(text, &taken, max_depth, &lines_);
  const CountingIterator begin(text.data(), text.data(), &taken);
  const CountingIterator end(text.data() + text.size(), text.data(), &taken);
  if (json::sax_parse(begin, end, &recorder)) return {};
  return kalvera::Unexpected(std::to_string(recorder.error_line) + ": " + recorder.error);
}

int JsonPlaces::LineOf(const std::string& path) const {
  std::string at = path;
  for (;;) {
    const auto found = lines_.find(at);
    if (found != lines_.end()) return found->second;
    const size_t cut = at.find_last_of(".[");
    if (cut == std::string::npos || cut == 0) return 1;
    at.erase(cut);
  }
}

}  // namespace bench
