// Frames of the instrument bus as bytes: the 8-byte read and write requests, the 10-byte reply
// read once from the text the kernel hands over, and the 16-bit additive checksums as pure
// functions of the bytes. Frames cross to the kernel as hexadecimal text: two upper-case digits
// per byte, one digit per 16-bit character.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace bus {

// ---- Frame text: one byte per 16-bit character, without code-page conversion. ----------------
// A character of a frame text counts by its low 8 bits.
constexpr uint8_t ByteOf(char16_t c) { return static_cast<uint8_t>(c & 0xFF); }
// The two upper-case digits of a byte, the high one first, at digits[0] and digits[1].
void PutByte(uint8_t byte, char16_t* digits);
// The number the hexadecimal digits of either case spell, the most significant first: one to
// eight of them; nothing for no digits, more, or a character that is not one.
std::optional<uint32_t> HexNumber(std::u16string_view digits);

// Characters of a text: where they start (0-based) and how many.
struct Part {
  size_t start;
  size_t count;
};
// Characters first to first + count - 1 (1-based) of a text of `length` characters, as far as
// the text reaches; a start before 1 shortens the part by the missing characters.
constexpr Part Cut(size_t length, long first, long count) {
  if (first < 1) {
    count += first - 1;
    first = 1;
  }
  if (count <= 0 || static_cast<size_t>(first) > length) return {0, 0};
  const size_t start = static_cast<size_t>(first - 1);
  const size_t left = length - start;
  return {start, static_cast<size_t>(count) < left ? static_cast<size_t>(count) : left};
}

constexpr uint8_t kReadCode = 0x52;
constexpr uint8_t kWriteCode = 0x43;
constexpr size_t kRequestDigits = 16;
constexpr size_t kReplyDigits = 20;

// The request sum: the address byte less 128, the command code, the parameter code as the high
// byte of the second word and, for a write, the written value as a whole; its low 16 bits.
uint16_t RequestChecksum(uint8_t addressByte, uint8_t code, uint8_t parameter, int32_t value);
// The reply sum: the four 16-bit words of the body (PV, SVR, ALARM and MV as one word, PARM) and
// the configured instrument address, which the reply itself does not carry; its low 16 bits.
uint16_t ReplyChecksum(uint32_t pv, uint32_t svr, uint32_t mv, uint32_t alarm, uint32_t parm, int32_t address);

// A request: address byte twice, command code, parameter code, the written value low byte first
// (zero for a read), checksum low byte first.
struct Request {
  uint8_t bytes[8];
};
// The instrument address enters as (address + 0x80) mod 256 with 32-bit wrap-around, the
// parameter code and the value with their low 8 and 16 bits.
Request ReadRequest(int32_t instrument, int32_t parameter);
Request WriteRequest(int32_t instrument, int32_t parameter, int32_t value);
// The request's 16 digits.
void RequestText(const Request& request, char16_t (&digits)[kRequestDigits]);

// A reply's fields as read from its text, each character by its low 8 bits. A 20-character
// reply has each field at its place; a shorter or longer one is cut the same way as far as it
// reaches, with the PARM field counted from the end, so a field may come out shorter. A field
// whose characters are missing or not hexadecimal digits holds no number.
struct Reply {
  size_t length = 0;                 // characters of the text
  std::optional<uint32_t> pv;        // characters 1-4, 16 bits low byte first
  std::optional<uint32_t> svr;       // 5-8, 16 bits
  std::optional<uint32_t> mv;        // 9-10, 8 bits
  std::optional<uint32_t> alarm;     // 11-12, 8 bits
  std::optional<uint32_t> parm;      // the four characters before the last four, 16 bits
  std::optional<uint32_t> checksum;  // the last four characters of a 20-character reply
  bool bodyHex = false;              // characters 1-16 are all hexadecimal digits
  bool checksumUpperCase = false;    // the checksum's letters are upper case, as frames are sent

  // Whether a 20-character reply with a hexadecimal body carries the checksum its body and the
  // address give, in upper-case digits.
  bool ChecksumMatches(int32_t address) const;
};
Reply ReadReply(std::u16string_view text);

}  // namespace bus
