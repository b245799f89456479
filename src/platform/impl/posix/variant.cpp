/*
 * Copies, clears and converts variants. Integer kinds and booleans are widened through
 * SignedValue, reals are rounded by RoundReal or printed by RealToText, and texts are parsed by
 * the decimal functions. An empty variant reads as zero or as an empty text, while a kind without
 * a conversion, VtNull included, ends in Fail, which throws VariantError.
 */
#include "platform/variant.h"

#include <cmath>
#include <string>

#include "decimaltext.h"

namespace plat {

namespace {

[[noreturn]] void Fail(const char* conversion, const Variant& v) {
  throw VariantError(std::string(conversion) + " failed for variant type " + std::to_string(v.vt));
}

bool IsInteger(uint16_t vt) {
  switch (vt) {
    case VtI1:
    case VtUI1:
    case VtI2:
    case VtUI2:
    case VtI4:
    case VtUI4:
    case VtI8:
    case VtUI8:
    case VtBool:
      return true;
    default:
      return false;
  }
}

// An integer kind as a signed value; false for an unsigned 64-bit value above the range.
bool SignedValue(const Variant& v, int64_t& value) {
  switch (v.vt) {
    case VtI1:
      value = v.i1;
      return true;
    case VtUI1:
      value = v.ui1;
      return true;
    case VtI2:
      value = v.i2;
      return true;
    case VtBool:
      // The stored number passes through unchanged, so it is not reduced to 0 or 1.
      value = v.boolVal;
      return true;
    case VtUI2:
      value = v.ui2;
      return true;
    case VtI4:
      value = v.i4;
      return true;
    case VtUI4:
      value = v.ui4;
      return true;
    case VtI8:
      value = v.i8;
      return true;
    case VtUI8:
      value = static_cast<int64_t>(v.ui8);
      return v.ui8 <= static_cast<uint64_t>(INT64_MAX);
    default:
      return false;
  }
}

// Rounds half to even; false when the result would leave the 64-bit range (or for NaN).
bool RoundReal(double x, int64_t& value) {
  // NaN fails both comparisons and is refused by the negation. The upper bound is exclusive
  // because 2^63 is exact as a double but one above the largest int64_t.
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return false;
  double whole = std::floor(x);
  const double rest = x - whole;
  // floor goes toward minus infinity, so rest is never negative: 2.5 stays 2, 3.5 becomes 4, and
  // -2.5 has floor -3, which is odd, and becomes -2.
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  if (!(whole < 9223372036854775808.0)) return false;
  value = static_cast<int64_t>(whole);
  return true;
}

}  // namespace

void VariantClear(Variant& v) {
  if (v.vt == VtBstr) FreeBstr(v.bstrVal);
  VariantInit(v);
}

void VariantCopy(Variant& dst, const Variant& src) {
  if (&dst == &src) return;
  const bool known = src.vt == VtEmpty || src.vt == VtNull || src.vt == VtR4 || src.vt == VtR8 || src.vt == VtBstr ||
                     IsInteger(src.vt);
  // Refused before dst is touched, so dst keeps its old value.
  if (!known) Fail("VariantCopy", src);
  // The copy of a text is made before dst lets go of its own.
  const Bstr text = src.vt == VtBstr && src.bstrVal ? AllocBstr(src.bstrVal, BstrLength(src.bstrVal)) : nullptr;
  VariantClear(dst);
  dst = src;
  // The assignment above copied the source's pointer; without this line both variants would free
  // the same text.
  if (src.vt == VtBstr) dst.bstrVal = text;
}

int64_t VariantToInt64(const Variant& v) {
  int64_t value = 0;
  bool ok;
  switch (v.vt) {
    case VtEmpty:
      ok = true;
      break;
    case VtR4:
      ok = RoundReal(v.r4, value);
      break;
    case VtR8:
      ok = RoundReal(v.r8, value);
      break;
    case VtBstr:
      ok = DecimalToInt64(BstrView(v.bstrVal), value);
      break;
    default:
      ok = SignedValue(v, value);
      break;
  }
  if (!ok) Fail("conversion to a 64-bit integer", v);
  return value;
}

double VariantToDouble(const Variant& v) {
  double value = 0.0;
  int64_t integer = 0;
  bool ok = true;
  switch (v.vt) {
    case VtEmpty:
      break;
    case VtR4:
      value = v.r4;
      break;
    case VtR8:
      value = v.r8;
      break;
    // Handled apart because SignedValue refuses values above INT64_MAX, which a double can still
    // hold approximately.
    case VtUI8:
      value = static_cast<double>(v.ui8);
      break;
    case VtBstr:
      ok = DecimalToDouble(BstrView(v.bstrVal), value);
      break;
    default:
      ok = SignedValue(v, integer);
      value = static_cast<double>(integer);
      break;
  }
  if (!ok) Fail("conversion to a real", v);
  return value;
}

std::u16string VariantToText(const Variant& v) {
  switch (v.vt) {
    case VtEmpty:
      return std::u16string();
    case VtBstr:
      return std::u16string(BstrView(v.bstrVal));
    case VtR4:
      // Seven digits suit a float: 0.1f prints as 0.1, where fifteen would give 0.100000001490116.
      return RealToText(v.r4, 7);
    case VtR8:
      return RealToText(v.r8, 15);
    case VtUI8: {
      const std::string digits = std::to_string(v.ui8);
      return std::u16string(digits.begin(), digits.end());
    }
    default:
      break;
  }
  int64_t integer = 0;
  if (!SignedValue(v, integer)) Fail("conversion to text", v);
  const std::string digits = std::to_string(integer);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace plat
