#include "protocol/BusFrame.h"

#include "platform/hexdigits.h"

namespace bus {

namespace {

// Shifts the digits of `digits` into value; false at a character that is not a digit. Inline,
// as every field of every reply is read through it.
inline bool ShiftIn(std::u16string_view digits, uint32_t& value) {
  for (char16_t c : digits) {
    const int digit = plat::HexDigitValue(ByteOf(c));
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

// The reply text, cut into parts the way a field is cut from it.
class ReplyText {
 public:
  explicit ReplyText(std::u16string_view text) : text_(text) {}
  Part Cut(long first, long count) const { return bus::Cut(text_.size(), first, count); }

  // The number the parts' digits spell, read in order; nothing for no digits or a character
  // that is not one.
  std::optional<uint32_t> Number(Part high, Part low = {0, 0}) const {
    if (high.count + low.count == 0) return std::nullopt;
    uint32_t value = 0;
    if (!ShiftIn(Of(high), value) || !ShiftIn(Of(low), value)) return std::nullopt;
    return value;
  }

  // Whether the part holds no lower-case letter.
  bool UpperCase(Part part) const {
    for (char16_t c : Of(part)) {
      if (ByteOf(c) >= 'a' && ByteOf(c) <= 'f') return false;
    }
    return true;
  }

 private:
  // Cut gives parts within the text only.
  std::u16string_view Of(Part part) const { return {text_.data() + part.start, part.count}; }

  std::u16string_view text_;
};

Request Frame(int32_t instrument, uint8_t code, int32_t parameter, int32_t value) {
  const auto address = static_cast<uint8_t>((static_cast<uint32_t>(instrument) + 0x80u) & 0xFFu);
  const auto code8 = static_cast<uint8_t>(parameter & 0xFF);
  const auto word = static_cast<uint32_t>(value);
  const uint16_t sum = RequestChecksum(address, code, code8, value);
  return {{address, address, code, code8, static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8 & 0xFF),
           static_cast<uint8_t>(sum & 0xFF), static_cast<uint8_t>(sum >> 8)}};
}

}  // namespace

uint16_t RequestChecksum(uint8_t addressByte, uint8_t code, uint8_t parameter, int32_t value) {
  const uint32_t sum =
      static_cast<uint32_t>(addressByte) - 128u + code + 256u * parameter + static_cast<uint32_t>(value);
  return static_cast<uint16_t>(sum & 0xFFFFu);
}

uint16_t ReplyChecksum(uint32_t pv, uint32_t svr, uint32_t mv, uint32_t alarm, uint32_t parm, int32_t address) {
  const uint32_t sum = pv + svr + (256u * alarm + mv) + parm + static_cast<uint32_t>(address);
  return static_cast<uint16_t>(sum & 0xFFFFu);
}

Request ReadRequest(int32_t instrument, int32_t parameter) { return Frame(instrument, kReadCode, parameter, 0); }

Request WriteRequest(int32_t instrument, int32_t parameter, int32_t value) {
  return Frame(instrument, kWriteCode, parameter, value);
}

void PutByte(uint8_t byte, char16_t* digits) {
  digits[0] = static_cast<char16_t>(plat::kHexDigits[byte >> 4]);
  digits[1] = static_cast<char16_t>(plat::kHexDigits[byte & 0x0F]);
}

std::optional<uint32_t> HexNumber(std::u16string_view digits) {
  uint32_t value = 0;
  if (digits.empty() || digits.size() > 8 || !ShiftIn(digits, value)) return std::nullopt;
  return value;
}

void RequestText(const Request& request, char16_t (&digits)[kRequestDigits]) {
  for (size_t i = 0; i < 8; ++i) PutByte(request.bytes[i], &digits[2 * i]);
}

bool Reply::ChecksumMatches(int32_t address) const {
  if (!bodyHex || !checksum || !checksumUpperCase) return false;
  return *checksum == ReplyChecksum(*pv, *svr, *mv, *alarm, *parm, address);
}

Reply ReadReply(std::u16string_view text) {
  const ReplyText reply(text);
  const long n = static_cast<long>(text.size());
  Reply r;
  r.length = text.size();
  // 16-bit fields travel low byte first: the second pair of digits is the high byte.
  r.pv = reply.Number(reply.Cut(3, 2), reply.Cut(1, 2));
  r.svr = reply.Number(reply.Cut(7, 2), reply.Cut(5, 2));
  r.mv = reply.Number(reply.Cut(9, 2));
  r.alarm = reply.Number(reply.Cut(11, 2));
  r.parm = reply.Number(reply.Cut(n - 5, 2), reply.Cut(n - 7, 2));
  r.bodyHex = text.size() >= 16 && reply.Number(reply.Cut(1, 8)) && reply.Number(reply.Cut(9, 8));
  if (text.size() == kReplyDigits) {
    r.checksum = reply.Number(reply.Cut(19, 2), reply.Cut(17, 2));
    r.checksumUpperCase = reply.UpperCase(reply.Cut(17, 4));
  }
  return r;
}

}  // namespace bus
