// Text and number routines shared by the protocol and the bridges.
#pragma once
#include <cstdint>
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
