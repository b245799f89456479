#include "frame_trace.h"

namespace {

// Frame text holds two digits per byte; an odd last digit stands alone.
std::string Line(const char* direction, std::u16string_view frame) {
  std::string line = direction;
  for (size_t i = 0; i < frame.size(); ++i) {
    if (i > 0 && i % 2 == 0) line += ' ';
    const char16_t c = frame[i];
    line += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return line + "\n";
}

}  // namespace

std::string FrameTrace(std::u16string_view sent, std::u16string_view received) {
  return Line(">> ", sent) + Line("<< ", received);
}
