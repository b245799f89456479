/*
 * Keeps the program's arguments as strings of its own and writes text to C streams, flushing each
 * time so that a failed write shows at once.
 */
#include "ProcessText.h"

namespace bench {

Utf8Arguments::Utf8Arguments(int argc, char** argv) : text_(argv, argv + argc) {
  // The pointers lead into text_, which must not change from here on.
  for (std::string& a : text_) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
}

void PrepareStandardStreams() {}

bool WriteWhole(std::FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0 &&
         !std::ferror(stream);
}

void ErrorLine(const std::string& line) { WriteWhole(stderr, line + "\n"); }

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace bench
