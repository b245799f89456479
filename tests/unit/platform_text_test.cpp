// Wide texts shared across modules and their conversion to the 8-bit code page 936.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "platform/codepage.h"
#include "platform/hexdigits.h"
#include "platform/widetext.h"

namespace {

// The digits are written in upper case and read in either case; the characters beside each
// range of digits, and those that are digits only by their low 8 bits, are none.
TEST(HexDigits, WrittenUpperCaseReadInEitherCase) {
  for (int v = 0; v < 16; ++v) EXPECT_EQ(plat::HexDigitValue(plat::kHexDigits[v]), v) << plat::kHexDigits[v];
  EXPECT_STREQ(plat::kHexDigits, "0123456789ABCDEF");
  // 0x130 and 0x146 end in the bytes of '0' and 'F', 0xC6 is 'F' with its high bit set, and 0xFF10
  // is the fullwidth zero. Narrowing the character before the comparison would let some of them
  // through.
  const struct {
    char32_t c;
    int value;
  } cases[] = {{U'a', 10}, {U'f', 15}, {U'/', -1},  {U':', -1},  {U'@', -1},  {U'G', -1},   {U'`', -1},
               {U'g', -1}, {U' ', -1}, {U'\0', -1}, {0x130, -1}, {0x146, -1}, {0xFF10, -1}, {0xC6, -1}};
  for (const auto& c : cases) EXPECT_EQ(plat::HexDigitValue(c.c), c.value) << static_cast<uint32_t>(c.c);
}

// The length is stored with the text and not found by searching for a NUL, so a\0b plus one more
// character counts 4, and the terminator sits at index 4 outside that count.
TEST(Bstr, KeepsLengthEmbeddedNulsAndATerminator) {
  const std::u16string text(u"a\0b\u6E29", 4);
  plat::Bstr s = plat::AllocBstr(text.data(), 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(plat::BstrLength(s), 4u);
  EXPECT_EQ(plat::BstrView(s), text);
  EXPECT_EQ(s[4], u'\0');
  plat::FreeBstr(s);

  // A null source with a length reserves that many zero characters.
  plat::Bstr zeros = plat::AllocBstr(nullptr, 3);
  EXPECT_EQ(plat::BstrView(zeros), std::u16string(3, u'\0'));
  plat::FreeBstr(zeros);

  // An empty text is represented by null, so length, view and free all have to accept null.
  EXPECT_EQ(plat::AllocBstr(std::u16string_view()), nullptr);
  EXPECT_EQ(plat::BstrLength(nullptr), 0u);
  EXPECT_TRUE(plat::BstrView(nullptr).empty());
  plat::FreeBstr(nullptr);
}

// Two bytes per character turn 0x80000000 into 0x100000000 bytes, which wraps to 0 in 32 bits; the
// call must throw instead of returning a tiny block.
TEST(Bstr, LengthBeyondTheByteCountFails) {
  EXPECT_THROW(plat::AllocBstr(nullptr, 0x80000000u), std::bad_alloc);
  EXPECT_THROW(plat::AllocBstr(nullptr, 0xFFFFFFFFu), std::bad_alloc);
}

TEST(WideString, OwnsMovesAndHandsOutAnEmptySlot) {
  plat::WideString a(u"PV1:0");
  EXPECT_EQ(a.View(), u"PV1:0");
  plat::WideString b(std::move(a));
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(b.Str(), u"PV1:0");
  // Out gives up the text held so far and exposes a null slot for a callee to fill; what is stored
  // there then belongs to b.
  plat::Bstr* slot = b.Out();
  EXPECT_EQ(*slot, nullptr);
  *slot = plat::AllocBstr(u"reply");
  EXPECT_EQ(b.View(), u"reply");
  // Detach and Adopt pass the same pointer on, so only one object owns it at any moment.
  plat::WideString c = plat::WideString::Adopt(b.Detach());
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(c.View(), u"reply");
  plat::WideString& same = c;
  c = std::move(same);  // moving onto itself keeps the text
  EXPECT_EQ(c.View(), u"reply");
}

// Lengths differ between the two forms: three wide characters with a NUL in the middle become four
// bytes, and the NUL does not end the conversion.
TEST(CodePage, ConvertsChineseToCodePage936AndBack) {
  EXPECT_EQ(plat::AnsiCodePage(), 936u);
  const struct {
    std::u16string wide;
    std::string ansi;
  } rows[] = {
      {u"\u6E29\u5EA6", "\xCE\xC2\xB6\xC8"},
      {u"\u6837\u672C\u6A21\u5757 PV1:0", "\xD1\xF9\xB1\xBE\xC4\xA3\xBF\xE9 PV1:0"},
      {u"COMMLINK", "COMMLINK"},
      {std::u16string(u"a\0\u6E29", 3), std::string("a\0\xCE\xC2", 4)},
      {u"", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(plat::WideToAnsi(row.wide), row.ansi);
    EXPECT_EQ(plat::AnsiToWide(row.ansi), row.wide);
  }
}

// One character gives one question mark, not one per byte, and its neighbours convert as usual.
// The original cannot be recovered, so there is no way back to check.
TEST(CodePage, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  EXPECT_EQ(plat::WideToAnsi(u"a\uD55Cb"), "a?b");  // a Hangul syllable
  EXPECT_EQ(plat::WideToAnsi(u"\uD55C\u6E29\uD55C"), "?\xCE\xC2?");
}

}  // namespace
