/*
 * Turns a fuzz input into integers, reals, wide texts and variants, all drawn from the one
 * provider in_. Value picks a kind first, then draws its content, partly through Integer, Real and
 * the text methods. Draws use up input, so changing their order gives saved inputs other values.
 * Once the input has run out, a draw yields the lowest value of its range, and Value gives an
 * unassigned variant.
 */
#include "FuzzInput.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Copies the bytes because reading through a cast pointer would break the aliasing rules;
// 0x3FF0000000000000 becomes the double 1.0. T must not be larger than 8 bytes.
template <class T>
T Bits(uint64_t bits) {
  T value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

int32_t FuzzInput::Integer() {
  static const int32_t kEdges[] = {0,   1,    -1,   2,      7,      8,         255,       256,
                                   199, 200,  9999, 10000,  32767,  32768,     65535,     65536,
                                   -2,  -128, 128,  -32768, 0x7FFF, INT32_MAX, INT32_MIN, 0x80};
  switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return in_.PickValueInArray(kEdges);
    case 1:
      return in_.ConsumeIntegralInRange<int32_t>(-4, 260);
    default:
      return in_.ConsumeIntegral<int32_t>();
  }
}

std::u16string FuzzInput::Text(size_t max, const char* alphabet) {
  const size_t length = in_.ConsumeIntegralInRange<size_t>(0, max);
  const bool narrow = alphabet && in_.ConsumeBool();
  const size_t choices = narrow ? std::strlen(alphabet) : 0;
  std::u16string text;
  // Stopping when the input ends keeps a large drawn length from padding the text with repeated
  // lowest values, so the text can be shorter than length.
  for (size_t i = 0; i < length && in_.remaining_bytes() > 0; ++i) {
    if (narrow) text += static_cast<char16_t>(alphabet[in_.ConsumeIntegralInRange<size_t>(0, choices - 1)]);
    else text += static_cast<char16_t>(in_.ConsumeIntegral<uint16_t>());
  }
  return text;
}

std::u16string FuzzInput::RestAsText() {
  const std::vector<uint8_t> bytes = in_.ConsumeRemainingBytes<uint8_t>();
  std::u16string text;
  // An odd last byte becomes a unit with a zero high byte: bytes 41 30 42 (hex) give units 3041
  // and 0042.
  for (size_t i = 0; i < bytes.size(); i += 2)
    text += static_cast<char16_t>(bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0));
  return text;
}

double FuzzInput::Real() {
  // 9223372036854775808.0 is 2^63, one past the largest signed 64-bit integer, while its negative
  // still fits; 9223372036854774784.0 is the largest double below 2^63.
  static const double kEdges[] = {std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min(),
                                  9223372036854775808.0,
                                  -9223372036854775808.0,
                                  9223372036854774784.0,
                                  1e300,
                                  -0.0,
                                  0.5,
                                  1.5,
                                  2.5,
                                  -0.5,
                                  65535.5,
                                  -32768.5};
  if (in_.ConsumeBool()) return in_.PickValueInArray(kEdges);
  return Bits<double>(in_.ConsumeIntegral<uint64_t>());
}

plat::OwnedVariant FuzzInput::Value() {
  plat::Variant v;
  plat::VariantInit(v);
  switch (in_.ConsumeIntegralInRange<int>(0, 13)) {
    case 0:
      return plat::OwnedVariant();
    case 1:
      v.vt = plat::VtNull;
      break;
    case 2:
      return plat::OwnedVariant::Int32(Integer());
    case 3:
      return plat::OwnedVariant::Real(Real());
    case 4:
      v.vt = plat::VtBool;
      v.boolVal = in_.ConsumeBool() ? -1 : in_.ConsumeIntegral<int16_t>();
      break;
    case 5:
      return plat::OwnedVariant::Text(NumberText(40));
    case 6:
      return plat::OwnedVariant::Text(Text(40));
    case 7:
      v.vt = plat::VtI2;
      v.i2 = in_.ConsumeIntegral<int16_t>();
      break;
    case 8:
      v.vt = plat::VtR4;
      v.r4 = Bits<float>(in_.ConsumeIntegral<uint32_t>());
      break;
    case 9:
      v.vt = plat::VtI8;
      v.i8 = in_.ConsumeIntegral<int64_t>();
      break;
    case 10:
      v.vt = plat::VtUI8;
      v.ui8 = in_.ConsumeIntegral<uint64_t>();
      break;
    case 11:
      v.vt = plat::VtUI4;
      v.ui4 = in_.ConsumeIntegral<uint32_t>();
      break;
    case 12:
      v.vt = plat::VtI1;
      v.i1 = in_.ConsumeIntegral<int8_t>();
      break;
    default:
      v.vt = plat::VtUI2;
      v.ui2 = in_.ConsumeIntegral<uint16_t>();
      break;
  }
  // Only null and plain numbers reach this copy, as texts return earlier, so v owns nothing that
  // needs freeing.
  return plat::OwnedVariant::CopyOf(v);
}
