// Small 8-bit text routines shared by the driver units: ASCII-only upper-casing and the
// trimming of blanks and control characters.
#pragma once
#include <string>
#include <string_view>

inline std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Removes leading and trailing characters up to and including the blank (codes 0 to 32).
inline std::string_view TrimBlanks(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}
