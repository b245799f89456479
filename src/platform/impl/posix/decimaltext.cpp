#include "decimaltext.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plat {

namespace {

// The parts of a decimal number: the value is (-1)^negative * digits * 10^exponent.
struct Decimal {
  bool negative = false;
  std::string digits;  // significant digits, no leading zeros; empty for zero
  long exponent = 0;
};

bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool Digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Exponents beyond this bound only decide between zero and overflow.
constexpr long kExponentBound = 100000;

// Numbers read and print the same whatever locale the process has set.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return c;
}

bool Parse(std::u16string_view text, Decimal& out) {
  size_t i = 0, n = text.size();
  while (i < n && Blank(text[i])) ++i;
  while (n > i && Blank(text[n - 1])) --n;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) out.negative = text[i++] == u'-';
  bool anyDigit = false;
  long fractionDigits = 0;
  bool inFraction = false;
  for (; i < n; ++i) {
    const char16_t c = text[i];
    if (c == u'.' && !inFraction) {
      inFraction = true;
    } else if (Digit(c)) {
      anyDigit = true;
      if (!out.digits.empty() || c != u'0') out.digits.push_back(static_cast<char>(c));
      if (inFraction && fractionDigits < kExponentBound) ++fractionDigits;
    } else {
      break;
    }
  }
  if (!anyDigit) return false;
  long exponent = 0;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negativeExponent = text[i++] == u'-';
    if (i == n || !Digit(text[i])) return false;
    for (; i < n && Digit(text[i]); ++i)
      if (exponent < kExponentBound) exponent = exponent * 10 + (text[i] - u'0');
    if (negativeExponent) exponent = -exponent;
  }
  if (i != n) return false;
  // Leading zeros of the fraction were dropped from the digits but still count as places.
  out.exponent = exponent - fractionDigits;
  return true;
}

}  // namespace

bool DecimalToInt64(std::u16string_view text, int64_t& value) {
  Decimal d;
  if (!Parse(text, d)) return false;
  if (d.digits.empty()) {
    value = 0;
    return true;
  }
  const long count = static_cast<long>(d.digits.size());
  // Digits before the decimal point, and the first discarded one with what follows it.
  const long integerDigits = count + d.exponent;
  if (integerDigits > 19) return false;
  uint64_t magnitude = 0;
  for (long k = 0; k < integerDigits; ++k) {
    const unsigned digit = k < count ? static_cast<unsigned>(d.digits[k] - '0') : 0;
    magnitude = magnitude * 10 + digit;  // at most 19 digits: below 2^64
  }
  if (integerDigits >= 0 && integerDigits < count) {
    const long first = integerDigits;
    const int roundingDigit = d.digits[first] - '0';
    bool beyondHalf = roundingDigit > 5;
    if (roundingDigit == 5)
      for (long k = first + 1; k < count && !beyondHalf; ++k) beyondHalf = d.digits[k] != '0';
    if (beyondHalf || (roundingDigit == 5 && (magnitude & 1))) ++magnitude;
  }
  // integerDigits < 0: the value is below 0.1 and rounds to zero.
  const uint64_t limit = d.negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  value = d.negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool DecimalToDouble(std::u16string_view text, double& value) {
  Decimal d;
  if (!Parse(text, d)) return false;
  if (d.digits.empty()) {
    value = 0.0;
    return true;
  }
  // The validated parts, in the C library's own syntax and locale.
  const std::string clean = (d.negative ? "-" : "") + d.digits + "e" + std::to_string(d.exponent);
  errno = 0;
  const double result = strtod_l(clean.c_str(), nullptr, CLocale());
  if (errno == ERANGE && std::fabs(result) > 1.0) return false;  // overflow; underflow reads as 0
  value = result;
  return true;
}

std::u16string RealToText(double value, int digits) {
  if (value == 0.0) return u"0";  // also for -0
  char buffer[40];
  const locale_t previous = uselocale(CLocale());
  std::snprintf(buffer, sizeof buffer, "%.*G", digits, value);
  uselocale(previous);
  return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

}  // namespace plat
