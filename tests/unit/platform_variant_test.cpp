// Variant conversions as the system performs them. Every row holds on both targets: the
// posix code follows what oleaut32 answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/variant.h"

namespace {

using plat::OwnedVariant;
using plat::Variant;
using plat::VariantError;

// A variant of an integer kind; only the member of that kind is set.
Variant Integer(plat::VarType vt, int64_t value) {
  Variant v;
  // Initialising comes before the tag is set, because it marks the variant as empty and would wipe
  // a tag written earlier.
  plat::VariantInit(v);
  v.vt = vt;
  switch (vt) {
    case plat::VtI1:
      v.i1 = static_cast<int8_t>(value);
      break;
    case plat::VtUI1:
      v.ui1 = static_cast<uint8_t>(value);
      break;
    case plat::VtI2:
      v.i2 = static_cast<int16_t>(value);
      break;
    case plat::VtUI2:
      v.ui2 = static_cast<uint16_t>(value);
      break;
    case plat::VtI4:
      v.i4 = static_cast<int32_t>(value);
      break;
    case plat::VtUI4:
      v.ui4 = static_cast<uint32_t>(value);
      break;
    // A Boolean variant holds -1 for true and 0 for false in 16 bits, so callers pass -1 here
    // rather than 1.
    case plat::VtBool:
      v.boolVal = static_cast<int16_t>(value);
      break;
    // VtI8 and VtUI8 both end here. An unsigned row passes -1 for the 64 set bits, which the
    // conversions must then read as 18446744073709551615.
    default:
      v.i8 = value;
      break;
  }
  return v;
}

// Builds a single-precision variant by hand, since OwnedVariant::Real makes a VtR8. It holds no
// string, so a plain copy needs no release.
Variant Real4(float value) {
  Variant v;
  plat::VariantInit(v);
  v.vt = plat::VtR4;
  v.r4 = value;
  return v;
}

// Sets the tag and no value, for kinds whose answer must depend on the tag alone: VtEmpty, VtNull
// and a number that the conversions do not know.
Variant Kind(uint16_t vt) {
  Variant v;
  plat::VariantInit(v);
  v.vt = vt;
  return v;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One text and its expected outcome. When ok is false the conversion must throw and value is not
// looked at.
struct TextToInt {
  const char16_t* text;
  bool ok;
  int64_t value;
};

// The range is judged after rounding. 9223372036854775807.4 rounds down to INT64_MAX and passes,
// while 9223372036854775807.5 is a tie that goes to the even 9223372036854775808 and fails. At the
// other end, -9223372036854775808.5 ties to the even INT64_MIN and still fits.
TEST(VariantToInt64, ReadsDecimalTextRoundingHalfToEven) {
  // Blanks may surround the number but not split it, and a sign or exponent needs digits after it.
  // An exponent is no error by its size alone: 0e999 is still zero and 1e-400 rounds to zero, but
  // 1e400 is out of range.
  const TextToInt rows[] = {
      {u"12", true, 12},
      {u" 12 ", true, 12},
      {u"\t12\n", true, 12},
      {u"+12", true, 12},
      {u"-12", true, -12},
      {u"0012", true, 12},
      {u"12.5", true, 12},
      {u"13.5", true, 14},
      {u"-0.5", true, 0},
      {u"2.5", true, 2},
      {u"12.6", true, 13},
      {u"-12.6", true, -13},
      {u"12.5000000000000000001", true, 13},  // exact digits, not a double
      {u".5", true, 0},
      {u"1.", true, 1},
      {u"1e3", true, 1000},
      {u"1.5E+2", true, 150},
      {u"1e-3", true, 0},
      {u"0e999", true, 0},
      {u"1e-400", true, 0},
      {u"9223372036854775807", true, INT64_MAX},
      {u"9223372036854775807.4", true, INT64_MAX},
      {u"-9223372036854775808", true, INT64_MIN},
      {u"-9223372036854775808.5", true, INT64_MIN},
      {u"", false, 0},
      {u" ", false, 0},
      {u"abc", false, 0},
      {u"12abc", false, 0},
      {u"1 2", false, 0},
      {u"1e", false, 0},
      {u"-", false, 0},
      {u"--5", false, 0},
      {u"0x10", false, 0},
      {u"$5", false, 0},
      {u"True", false, 0},
      {u"NaN", false, 0},
      {u"Infinity", false, 0},
      {u"9223372036854775808", false, 0},
      {u"9223372036854775807.5", false, 0},
      {u"-9223372036854775809", false, 0},
      {u"99999999999999999999", false, 0},
      {u"1e19", false, 0},
      {u"1e400", false, 0},
  };
  for (const TextToInt& row : rows) {
    // Narrowing each character to a char is enough for the failure message, because the rows hold
    // only ASCII.
    const std::string shown(row.text, row.text + std::char_traits<char16_t>::length(row.text));
    // The named owner keeps the string alive while the conversion reads it through Get().
    const OwnedVariant v = OwnedVariant::Text(row.text);
    // The gtest macros guard against a dangling else, so the else below belongs to the test of
    // row.ok.
    if (row.ok) EXPECT_EQ(plat::VariantToInt64(v.Get()), row.value) << "\"" << shown << "\"";
    else EXPECT_THROW(plat::VariantToInt64(v.Get()), VariantError) << "\"" << shown << "\"";
  }
}

struct TextToReal {
  const char16_t* text;
  bool ok;
  double value;
};

// Too small and too large are treated differently: 1e-400 becomes 0, but 1.8e308 lies just above
// the largest double and throws. 5e-324 is the smallest positive double and must not be flushed to
// zero. 9223372036854775808, which the integer conversion refuses, is fine here.
TEST(VariantToDouble, ReadsDecimalText) {
  const TextToReal rows[] = {
      {u"12", true, 12.0},
      {u" -12.5 ", true, -12.5},
      {u"0.1", true, 0.1},
      {u".5", true, 0.5},
      {u"1e20", true, 1e20},
      {u"123.456789", true, 123.456789},
      {u"9223372036854775808", true, 9223372036854775808.0},
      {u"5e-324", true, 5e-324},
      {u"1e-400", true, 0.0},
      {u"", false, 0},
      {u"abc", false, 0},
      {u"12abc", false, 0},
      {u"1e400", false, 0},
      {u"1.8e308", false, 0},
  };
  for (const TextToReal& row : rows) {
    const std::string shown(row.text, row.text + std::char_traits<char16_t>::length(row.text));
    const OwnedVariant v = OwnedVariant::Text(row.text);
    // The comparison is exact, with no tolerance, so the conversion must arrive at the same double
    // as the compiler does for the literal.
    if (row.ok) EXPECT_EQ(plat::VariantToDouble(v.Get()), row.value) << "\"" << shown << "\"";
    else EXPECT_THROW(plat::VariantToDouble(v.Get()), VariantError) << "\"" << shown << "\"";
  }
}

TEST(VariantToInt64, RoundsRealsHalfToEvenWithinTheRange) {
  // The rows near 2^52 catch a rounding that adds 0.5 and takes the floor. For 4503599627370497
  // that sum is no longer representable and becomes 4503599627370498, one too many.
  const struct {
    double value;
    bool ok;
    int64_t expected;
  } rows[] = {
      {12.5, true, 12},
      {13.5, true, 14},
      {-0.5, true, 0},
      {0.5, true, 0},
      {1.5, true, 2},
      {-1.5, true, -2},
      {2.5, true, 2},
      {-2.5, true, -2},
      {12.4999, true, 12},
      {12.6, true, 13},
      {-12.6, true, -13},
      {4.5e15, true, 4500000000000000},
      {kNaN, false, 0},
      {kInf, false, 0},
      {-kInf, false, 0},
      {1e300, false, 0},
      {-1e300, false, 0},
      // Around 2^52, from where every real is a whole number.
      {4503599627370495.5, true, 4503599627370496},
      {4503599627370494.5, true, 4503599627370494},
      {-4503599627370495.5, true, -4503599627370496},
      {4503599627370496.0, true, 4503599627370496},
      {4503599627370497.0, true, 4503599627370497},
      {-4503599627370497.0, true, -4503599627370497},
  };
  for (const auto& row : rows) {
    const OwnedVariant v = OwnedVariant::Real(row.value);
    if (row.ok) EXPECT_EQ(plat::VariantToInt64(v.Get()), row.expected) << row.value;
    else EXPECT_THROW(plat::VariantToInt64(v.Get()), VariantError) << row.value;
  }
  // Single-precision values sit in another member of the variant and need their own check. Both
  // numbers are exact in a float, so these are true ties.
  EXPECT_EQ(plat::VariantToInt64(Real4(12.5f)), 12);
  EXPECT_EQ(plat::VariantToInt64(Real4(13.5f)), 14);
}

TEST(VariantToInt64, TakesIntegersOfEveryWidthAndBooleans) {
  // The edge values show whether a width is read with the right sign: 255 in VtUI1 would turn into
  // -1 if read as signed, and -1 in VtI1 into 255 if read as unsigned. True stays -1 and does not
  // become 1. An unassigned variant counts as 0, although an empty text is refused.
  const struct {
    Variant v;
    int64_t expected;
  } rows[] = {
      {Integer(plat::VtI1, -1), -1},
      {Integer(plat::VtUI1, 255), 255},
      {Integer(plat::VtI2, -32768), -32768},
      {Integer(plat::VtUI2, 65535), 65535},
      {Integer(plat::VtI4, INT32_MIN), INT32_MIN},
      {Integer(plat::VtUI4, 4294967295), 4294967295},
      {Integer(plat::VtI8, INT64_MIN), INT64_MIN},
      {Integer(plat::VtUI8, INT64_MAX), INT64_MAX},
      {Integer(plat::VtBool, -1), -1},
      {Integer(plat::VtBool, 0), 0},
      {Kind(plat::VtEmpty), 0},
  };
  for (const auto& row : rows) EXPECT_EQ(plat::VariantToInt64(row.v), row.expected) << "type " << row.v.vt;
}

TEST(VariantConversions, FailForNullUnknownKindsAndUnsignedValuesBeyondTheRange) {
  // VtNull is refused by all three conversions, unlike VtEmpty, which gives 0 or an empty text.
  const Variant failing[] = {Kind(plat::VtNull), Kind(200)};
  for (const Variant& v : failing) {
    EXPECT_THROW(plat::VariantToInt64(v), VariantError) << "type " << v.vt;
    EXPECT_THROW(plat::VariantToDouble(v), VariantError) << "type " << v.vt;
    EXPECT_THROW(plat::VariantToText(v), VariantError) << "type " << v.vt;
  }
  // This one stands outside the loop because only the integer conversion refuses it:
  // 18446744073709551615 exceeds INT64_MAX, yet it converts to a real and to text in the tests
  // below.
  EXPECT_THROW(plat::VariantToInt64(Integer(plat::VtUI8, -1)), VariantError);
}

TEST(VariantToDouble, TakesNumbersAndBooleans) {
  // Integers beyond 2^53 may have no exact double. 18446744073709551615 goes up to 2^64, and
  // 9007199254740993 lies midway between two doubles and takes the even one, 9007199254740992.
  const struct {
    Variant v;
    double expected;
  } rows[] = {
      {Integer(plat::VtI4, -7), -7.0},
      {Integer(plat::VtBool, -1), -1.0},
      {Integer(plat::VtUI8, -1), 18446744073709551616.0},
      {Integer(plat::VtI8, 9007199254740993), 9007199254740992.0},  // nearest real
      {Real4(0.5f), 0.5},
      {Kind(plat::VtEmpty), 0.0},
  };
  for (const auto& row : rows) EXPECT_EQ(plat::VariantToDouble(row.v), row.expected) << "type " << row.v.vt;
  EXPECT_EQ(plat::VariantToDouble(OwnedVariant::Real(5123.4).Get()), 5123.4);
}

// Plain notation holds while the whole part fits in fifteen digits, so 123456789012345.6 gives
// 123456789012346 but 1e15 gives 1E+15. On the small side 0.0001 stays plain and 1e-5 becomes
// 1E-05, with at least two exponent digits. Negative zero loses its sign. A float gets fewer
// digits: at fifteen, 0.1f would show as 0.100000001490116.
TEST(VariantToText, WritesIntegersInDecimalAndRealsWithFifteenDigits) {
  // The rows keep plain copies of variants whose owners are temporaries. Keep to kinds without a
  // string pointer here, because a text belongs to its owner.
  const struct {
    Variant v;
    const char16_t* expected;
  } rows[] = {
      {Integer(plat::VtI4, -5), u"-5"},
      {Integer(plat::VtI1, -1), u"-1"},
      {Integer(plat::VtUI1, 255), u"255"},
      {Integer(plat::VtI8, INT64_MIN), u"-9223372036854775808"},
      {Integer(plat::VtUI8, -1), u"18446744073709551615"},
      {Integer(plat::VtBool, -1), u"-1"},
      {Integer(plat::VtBool, 0), u"0"},
      {Kind(plat::VtEmpty), u""},
      {OwnedVariant::Real(5123.4).Get(), u"5123.4"},
      {OwnedVariant::Real(0.1).Get(), u"0.1"},
      {OwnedVariant::Real(1e20).Get(), u"1E+20"},
      {OwnedVariant::Real(-2.5).Get(), u"-2.5"},
      {OwnedVariant::Real(100).Get(), u"100"},
      {OwnedVariant::Real(0.0).Get(), u"0"},
      {OwnedVariant::Real(-0.0).Get(), u"0"},
      {OwnedVariant::Real(1.0 / 3).Get(), u"0.333333333333333"},
      {OwnedVariant::Real(0.0001).Get(), u"0.0001"},
      {OwnedVariant::Real(1e-5).Get(), u"1E-05"},
      {OwnedVariant::Real(123456789012345.6).Get(), u"123456789012346"},
      {OwnedVariant::Real(1e15).Get(), u"1E+15"},
      {OwnedVariant::Real(1234567890123456.0).Get(), u"1.23456789012346E+15"},
      {Real4(0.1f), u"0.1"},
      {Real4(5123.4f), u"5123.4"},
  };
  for (const auto& row : rows) {
    const std::u16string text = plat::VariantToText(row.v);
    EXPECT_EQ(text, row.expected) << "type " << row.v.vt << ": " << std::string(text.begin(), text.end());
  }
}

TEST(VariantToText, GivesTextBackUnchanged) {
  const std::u16string chinese = u"\u6E29\u5EA6 PV1:0";
  EXPECT_EQ(plat::VariantToText(OwnedVariant::Text(chinese).Get()), chinese);
  // The empty text is stored as a null string pointer, so this also checks that a null bstrVal
  // reads as an empty text.
  EXPECT_EQ(plat::VariantToText(OwnedVariant::Text(u"").Get()), u"");
}

TEST(OwnedVariant, FactoriesMakeTheKindsTheDriverWrites) {
  const OwnedVariant i = OwnedVariant::Int32(-123456);
  EXPECT_EQ(i.Type(), plat::VtI4);
  EXPECT_EQ(i.Get().i4, -123456);
  const OwnedVariant r = OwnedVariant::Real(2.25);
  EXPECT_EQ(r.Type(), plat::VtR8);
  EXPECT_EQ(r.Get().r8, 2.25);
  EXPECT_EQ(OwnedVariant::Boolean(true).Type(), plat::VtBool);
  // True has all 16 bits set. Code that compares with 1 would miss it.
  EXPECT_EQ(OwnedVariant::Boolean(true).Get().boolVal, -1);
  EXPECT_EQ(OwnedVariant::Boolean(false).Get().boolVal, 0);
  const OwnedVariant t = OwnedVariant::Text(u"abc");
  EXPECT_EQ(t.Type(), plat::VtBstr);
  EXPECT_EQ(plat::BstrView(t.Get().bstrVal), u"abc");
  EXPECT_EQ(OwnedVariant::Text(u"").Get().bstrVal, nullptr);  // the empty text is null
  EXPECT_EQ(OwnedVariant().Type(), plat::VtEmpty);
}

TEST(VariantCopy, CopiesTextDeeplyKeepingEmbeddedNuls) {
  // The length is given explicitly because the constructor without one would stop at the embedded
  // NUL and keep only the first character.
  const std::u16string text(u"a\0b\u6E29", 4);
  const OwnedVariant original = OwnedVariant::Text(text);
  // The target starts as a number, so the assignment has to change the kind as well as duplicate
  // the string.
  OwnedVariant copy = OwnedVariant::Int32(5);
  copy = original;
  ASSERT_EQ(copy.Type(), plat::VtBstr);
  // Each owner releases its own string, so two owners sharing one pointer would release it twice.
  EXPECT_NE(copy.Get().bstrVal, original.Get().bstrVal);
  EXPECT_EQ(plat::BstrView(copy.Get().bstrVal), text);

  // Copying over a text releases the old one and leaves the source intact.
  copy = OwnedVariant::Real(1.5);
  EXPECT_EQ(copy.Type(), plat::VtR8);
  EXPECT_EQ(plat::BstrView(original.Get().bstrVal), text);

  copy = OwnedVariant::Boolean(true);  // a plain value over a plain value
  EXPECT_EQ(copy.Type(), plat::VtBool);
  EXPECT_EQ(copy.Get().boolVal, -1);
  copy = OwnedVariant::Real(1.5);

  // Source and target are one object here. An assignment that cleared the target first would have
  // emptied its own source before copying it.
  const OwnedVariant& same = copy;
  copy = same;  // assigning to itself keeps the value
  EXPECT_EQ(copy.Get().r8, 1.5);
  // CopyOf starts from a bare variant instead of an owner, and must also carry the text past its
  // embedded NUL.
  const OwnedVariant copied = OwnedVariant::CopyOf(original.Get());
  EXPECT_EQ(plat::BstrView(copied.Get().bstrVal), text);
}

TEST(VariantClear, ReleasesAndLeavesTheVariantUnassigned) {
  OwnedVariant v = OwnedVariant::Text(u"x");
  // Clearing reaches into the owner's variant. The kind has to become VtEmpty along with the
  // release, or the owner would later release the same string again.
  plat::VariantClear(v.Get());
  EXPECT_EQ(v.Type(), plat::VtEmpty);
  *v.Out() = Integer(plat::VtI4, 9);  // Out() hands over a cleared slot
  EXPECT_EQ(plat::VariantToInt64(v.Get()), 9);
}

}  // namespace
