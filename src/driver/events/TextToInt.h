// The integer syntax of address texts (device numbers and levels).
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// The integer value of an address text: decimal with an optional sign, or "$" and hexadecimal
// digits, within the signed 32-bit range; -1 for anything else (and for "-1" itself).
int32_t TextToInt(std::string_view text);
// The same syntax, telling a text that is not a number apart from the number -1.
std::optional<int32_t> ParseInt32(std::string_view text);
