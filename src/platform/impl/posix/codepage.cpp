/*
 * Converts between UTF-16 and code page 936 through iconv. Pure ASCII text is copied unit for unit
 * and needs no descriptor; other text goes through a converter kept per thread and direction,
 * whose Run loop grows the output and puts in replacements until the input is used up.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "../asciitext.h"

namespace plat {

namespace {

// One conversion descriptor per direction and thread, opened on first use.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    // A throw here leaves the thread's converter unconstructed, so the next non-ASCII call tries
    // to open it again.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("code page 936 is not available");
  }
  ~Converter() { iconv_close(cd_); }

  // Converts `in`; an input unit without a mapping becomes `replacement` and is skipped.
  std::string Run(const char* in, size_t inBytes, size_t unit, const std::string& replacement) {
    std::string out;
    out.resize(inBytes * 2 + 8);
    char* src = const_cast<char*>(in);
    char* dst = &out[0];
    size_t left = inBytes, room = out.size();
    // The descriptor outlives the call, so state left by an earlier text is reset first.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (left > 0) {
      if (iconv(cd_, &src, &left, &dst, &room) != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        const size_t used = static_cast<size_t>(dst - out.data());
        out.resize(out.size() * 2);
        // The resize may move the buffer, so the write position is rebuilt from its offset.
        dst = &out[0] + used;
        room = out.size() - used;
        continue;
      }
      // EILSEQ or EINVAL: an unmappable or incomplete unit.
      if (room < replacement.size()) {
        const size_t used = static_cast<size_t>(dst - out.data());
        out.resize(out.size() * 2 + replacement.size());
        dst = &out[0] + used;
        room = out.size() - used;
      }
      for (char c : replacement) *dst++ = c;
      room -= replacement.size();
      // A lone trailing byte is shorter than a wide unit; taking the smaller count keeps left from
      // wrapping below zero.
      const size_t skip = left < unit ? left : unit;
      src += skip;
      left -= skip;
    }
    out.resize(static_cast<size_t>(dst - out.data()));
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::string WideToAnsi(std::u16string_view text) {
  if (IsAscii(text.data(), text.size())) return std::string(text.begin(), text.end());
  thread_local Converter toAnsi("CP936", "UTF-16LE");
  return toAnsi.Run(reinterpret_cast<const char*>(text.data()), text.size() * 2, 2, "?");
}

std::u16string AnsiToWide(std::string_view text) {
  if (IsAscii(text.data(), text.size())) return std::u16string(text.begin(), text.end());
  thread_local Converter toWide("UTF-16LE", "CP936");
  // The replacement is one UTF-16LE question mark; its explicit length keeps the zero byte.
  const std::string bytes = toWide.Run(text.data(), text.size(), 1, std::string("?\0", 2));
  return std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
}

unsigned AnsiCodePage() { return 936; }

}  // namespace plat
