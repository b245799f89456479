/*
 * Converts between numbers, hexadecimal frame text and the strings handed to the host. The digit
 * and cut rules come from the bus namespace, whose digit routines work on 16-bit text, so 8-bit
 * text is widened byte by byte on the way in and narrowed on the way out. WordField swaps the two
 * bytes of a field and WordFieldText swaps them back.
 */
#include "protocol/BaseFunc.h"

#include <cstring>

#include "platform/hostmem.h"
#include "protocol/BusFrame.h"

char* NewHostString(std::string_view text) {
  if (text.empty()) return nullptr;
  auto* buffer = static_cast<char*>(plat::HostGetMem(static_cast<int32_t>(text.size() + 1)));
  if (!buffer) return nullptr;
  const size_t nul = text.find('\0');
  // A text that begins with a NUL yields an empty host string, not null.
  const size_t n = nul == std::string_view::npos ? text.size() : nul;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return buffer;
}

std::u16string CopyToWide(std::string_view text) {
  std::u16string wide(text.size(), u'\0');
  // The unsigned cast prevents sign extension: byte E9 becomes 00E9, not FFE9.
  for (size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);
  return wide;
}

std::string CopyToAnsi(std::u16string_view text) {
  std::string ansi(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) ansi[i] = static_cast<char>(bus::ByteOf(text[i]));
  return ansi;
}

std::string MemToHex(const void* start, int n) {
  if (n < 0) n = 0;
  if (n > 8) n = 8;
  const auto* bytes = static_cast<const uint8_t*>(start);
  std::u16string hex(static_cast<size_t>(n) * 2, u'0');
  // Walks from the last byte down: bytes 34 12 in memory with n = 2 give "1234".
  for (int i = 0; i < n; ++i) bus::PutByte(bytes[n - 1 - i], &hex[2 * static_cast<size_t>(i)]);
  return CopyToAnsi(hex);
}

std::string IntToHexBytes(int32_t value, int digits) {
  const auto bits = static_cast<uint32_t>(value);
  // Shifting puts the low byte first on any machine, the order MemToHex then reverses.
  const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                            static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  const int n = digits / 2;
  return MemToHex(bytes, n < 0 ? 0 : (n > 4 ? 4 : n));
}

// The range test comes first because a shift by a negative or too large count is undefined.
bool BitIsSet(uint16_t value, int bit) { return bit >= 0 && bit < 16 && ((value >> bit) & 1) != 0; }

std::string ByteField(int32_t value) { return IntToHexBytes(value, 2); }

std::string WordField(int32_t value) {
  const std::string hex = IntToHexBytes(value, 4);
  // Hexadecimal 1234 becomes "1234" and then "3412"; bits above the 16th are dropped.
  return hex.substr(2, 2) + hex.substr(0, 2);
}

std::optional<uint32_t> HexValue(std::string_view digits) { return bus::HexNumber(CopyToWide(digits)); }

std::string_view TextPart(std::string_view text, int first, int count) {
  const bus::Part part = bus::Cut(text.size(), first, count);
  return text.substr(part.start, part.count);
}

std::string WordFieldText(std::string_view text, int first) {
  // For "3412" and first = 1 this takes "12", then "34", giving "1234".
  std::string field(TextPart(text, first + 2, 2));
  field += TextPart(text, first, 2);
  return field;
}

uint32_t ReadField(std::string_view field) {
  const std::optional<uint32_t> value = HexValue(field);
  // An empty field or one of more than eight digits also fails here.
  if (!value) throw FieldError();
  return *value;
}
