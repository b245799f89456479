// Text and number routines shared by the protocol and the bridges. The frame-text routines are
// the bus's own rules (protocol/BusFrame.h) over 8-bit text: its characters, digits and cuts.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/widetext.h"

// A NUL-terminated copy of `text` in memory of the host's shared memory manager, cut at an
// embedded NUL; null for an empty text or when the manager has none to give.
char* NewHostString(std::string_view text);

// Frame text crosses to the kernel one byte per 16-bit character, without code-page conversion.
std::u16string CopyToWide(std::string_view text);
std::string CopyToAnsi(std::u16string_view text);  // keeps the low 8 bits of each character

// 2N upper-case hexadecimal digits of N bytes (0 to 8), the byte at start + N - 1 first.
std::string MemToHex(const void* start, int n);
// The low digits/2 bytes of value, most significant first (digits even, 2 to 8).
std::string IntToHexBytes(int32_t value, int digits);
// Whether bit `bit` (0 = least significant) of value is set; false from bit 16 on.
bool BitIsSet(uint16_t value, int bit);

// ---- Fields of the bus frames in frame text. ------------------------------------------------
// An 8-bit field: two digits. A 16-bit field: four digits, low byte first.
std::string ByteField(int32_t value);
std::string WordField(int32_t value);

// A field read back as an unsigned hexadecimal number (digits of either case, one to eight of
// them); nothing for a text that is not hexadecimal.
std::optional<uint32_t> HexValue(std::string_view digits);

// Characters first to first + count - 1 (1-based) of text, as far as text reaches; a start
// before 1 shortens the part by the missing characters.
std::string_view TextPart(std::string_view text, int first, int count);
// The 16-bit field whose four characters start at `first` (1-based), put back high byte first.
std::string WordFieldText(std::string_view text, int first);

class FieldError : public std::runtime_error {
 public:
  FieldError() : std::runtime_error("a frame field is not hexadecimal") {}
};
// HexValue, failing with FieldError for a text that is not hexadecimal.
uint32_t ReadField(std::string_view field);
