// Decimal text <-> numbers under the system's variant rules: optional blanks around an
// optional sign, digits with an optional fraction and exponent; reals print with 15
// significant digits.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// False when the text is not a decimal number or the result is out of range. Integers round
// half to even, computed from the exact digits.
bool DecimalToInt64(std::u16string_view text, int64_t& value);
bool DecimalToDouble(std::u16string_view text, double& value);

// Reals round to `digits` significant digits, trailing zeros dropped, with an exponent
// ("1E+20", "1E-05") when the fixed form would need more digits.
std::u16string RealToText(double value, int digits);

}  // namespace plat
