/*
 * Reads at most max_bytes from the end of a file, splits them into lines and keeps the last count
 * of them.
 */
#include "TraceTail.h"

#include <filesystem>
#include <fstream>

namespace bench::health {

std::vector<std::string> TraceTail(const std::string& path, size_t count, size_t max_bytes) {
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  if (!file) return {};
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size <= 0) return {};
  const std::streamoff start =
      size > static_cast<std::streamoff>(max_bytes) ? size - static_cast<std::streamoff>(max_bytes) : 0;
  file.seekg(start);
  std::string text(static_cast<size_t>(size - start), '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // The read can return less than asked, as when the file has shrunk since its size was taken; the
  // unread zero bytes must not pass as trace text.
  text.resize(static_cast<size_t>(file.gcount()));
  // A read that began inside a line leaves that line out.
  size_t from = 0;
  if (start > 0) {
    const size_t first = text.find('\n');
    // Without a line break the whole window lies inside one line, and nothing is kept.
    from = first == std::string::npos ? text.size() : first + 1;
  }
  std::vector<std::string> lines;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // A final line break therefore adds no empty line at the end.
    from = end + 1;
  }
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

}  // namespace bench::health
