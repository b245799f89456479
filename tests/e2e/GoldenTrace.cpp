#include "GoldenTrace.h"

#include <algorithm>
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

std::string UnifiedDiff(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                        const std::string& expectedName, const std::string& actualName) {
  constexpr size_t kContext = 2;
  const size_t n = expected.size();
  const size_t m = actual.size();
  // common[i][j]: the longest run of lines expected[i..] and actual[j..] have in common, in order.
  std::vector<std::vector<size_t>> common(n + 1, std::vector<size_t>(m + 1, 0));
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      common[i][j] = expected[i] == actual[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  struct Step {
    char kind;        // ' ' kept, '-' only expected, '+' only actual
    size_t from, to;  // the line's place in expected and in actual
  };
  std::vector<Step> steps;
  for (size_t i = 0, j = 0; i < n || j < m;) {
    if (i < n && j < m && expected[i] == actual[j]) {
      steps.push_back({' ', i++, j++});
    } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
      steps.push_back({'-', i++, j});
    } else {
      steps.push_back({'+', i, j++});
    }
  }
  std::string text = "--- " + expectedName + "\n+++ " + actualName + "\n";
  for (size_t at = 0; at < steps.size();) {
    if (steps[at].kind == ' ') {
      ++at;
      continue;
    }
    // A hunk: this change, the changes less than two contexts after it, and the context around.
    const size_t first = at > kContext ? at - kContext : 0;
    size_t last = at;
    for (size_t k = at; k < steps.size() && k <= last + 2 * kContext; ++k) {
      if (steps[k].kind != ' ') last = k;
    }
    const size_t end = std::min(steps.size(), last + kContext + 1);
    size_t expectedCount = 0;
    size_t actualCount = 0;
    std::string body;
    for (size_t k = first; k < end; ++k) {
      const Step& step = steps[k];
      if (step.kind != '+') ++expectedCount;
      if (step.kind != '-') ++actualCount;
      body += step.kind + (step.kind == '+' ? actual[step.to] : expected[step.from]) + "\n";
    }
    text += "@@ -" + std::to_string(steps[first].from + 1) + "," + std::to_string(expectedCount) + " +" +
            std::to_string(steps[first].to + 1) + "," + std::to_string(actualCount) + " @@\n" + body;
    at = end;
  }
  return text;
}

::testing::AssertionResult MatchesGolden(const std::vector<std::string>& lines, const std::string& name) {
  const std::string path = GoldenPath(name);
  const char* update = std::getenv("KALVERA_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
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
                                       << UnifiedDiff(golden, lines, "tests/golden/" + name, "this run's trace");
}
