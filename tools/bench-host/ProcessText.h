// The bench host's text where it meets the system, UTF-8 throughout: its arguments, its standard
// streams and the names of the files it opens. Posix systems give and take UTF-8 as they are;
// Windows gives narrow arguments in the ANSI code page, opens narrow file names in it too, shows
// the console's own code page, and adds a CR before each LF written to a stream in text mode.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The program's arguments as UTF-8 (on Windows from its wide command line), as main's argc and
// argv for the command-line parser.
class Utf8Arguments {
 public:
  Utf8Arguments(int argc, char** argv);
  int Count() const { return static_cast<int>(text_.size()); }
  char** Values() { return pointers_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> pointers_;
};

// Standard output and error take their text byte for byte (the reports and the messages keep
// their LF line ends wherever they are read; a console takes LF as a new line), and a console
// shows UTF-8 text for as long as the program runs.
void PrepareStandardStreams();

// Writes `text` whole on `stream` and flushes it; false, with errno, when it cannot be written.
// A console is given it as wide text, which every console shows as meant whatever its code page
// (the C library would hand it on a byte at a time there); a pipe or a file gets its bytes.
bool WriteWhole(std::FILE* stream, const std::string& text);
// Writes `line` and a line end on standard error.
void ErrorLine(const std::string& line);

// std::fopen for a UTF-8 file name; nullptr with errno when it cannot be opened.
std::FILE* OpenFile(const std::string& path, const char* mode);

}  // namespace bench
