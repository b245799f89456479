/*
 * Turns a raw trace into lines that stay equal from run to run and checks them against a stored
 * file. MaskTrace splits the text and passes each line through the mask table; MatchesGolden then
 * compares the result or overwrites the file with it. Golden files are read back unmasked, so
 * lines must be masked before MatchesGolden gets them.
 */
#include "GoldenTrace.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

// What differs between two runs of one scenario, and what stands for it in a golden file.
struct Mask {
  std::regex pattern;
  const char* replacement;
};

const std::vector<Mask>& Masks() {
  // Built once, on the first call. The channel mask stops before a comma, else it runs to the
  // line's end: "channel 3 on COM1, up" becomes "channel <n> on <line>, up".
  static const std::vector<Mask> kMasks = {
      {std::regex(R"(^ *[0-9]+ )"), "<ms> "},
      {std::regex(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z)"), "<time>"},
      {std::regex(R"(channel [0-9]+ on [^,]*)"), "channel <n> on <line>"},
  };
  return kMasks;
}

std::vector<std::string> Lines(std::istream& in) {
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // Both streams may carry CRLF endings, and getline removes just the LF; a CR left here would
    // make equal lines differ.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string GoldenPath(const std::string& name) { return std::string(KALVERA_GOLDEN_DIR) + "/" + name; }

}  // namespace

std::vector<std::string> MaskTrace(const std::string& trace) {
  std::istringstream in(trace);
  std::vector<std::string> lines = Lines(in);
  for (std::string& line : lines) {
    for (const Mask& mask : Masks()) line = std::regex_replace(line, mask.pattern, mask.replacement);
  }
  return lines;
}

::testing::AssertionResult MatchesGolden(const std::vector<std::string>& lines, const std::string& name) {
  const std::string path = GoldenPath(name);
  const char* update = std::getenv("KALVERA_UPDATE_GOLDEN");
  // Any value but exactly "1" still compares.
  if (update && std::string(update) == "1") {
    // Binary mode keeps the endings LF on Windows too.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    // A failed open leaves the stream failed, so it is reported here as well.
    if (!out) return ::testing::AssertionFailure() << "cannot write the golden file " << path;
    std::printf("wrote the golden file %s\n", path.c_str());
    return ::testing::AssertionSuccess();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return ::testing::AssertionFailure() << "no golden file " << path
                                         << ": run with KALVERA_UPDATE_GOLDEN=1 to write it";
  }
  const std::vector<std::string> golden = Lines(in);
  if (golden == lines) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the trace differs from " << path
                                       << " (KALVERA_UPDATE_GOLDEN=1 writes it anew if the change is meant):\n"
                                       << "--- tests/golden/" << name << "\n+++ this run's trace\n"
                                       << ::testing::internal::edit_distance::CreateUnifiedDiff(golden, lines);
}
