// Frame text routines and the three checksums: the worked examples of the bus, byte for byte,
// through the same digit, cut and reply rules the driver reads replies by.
#include <gtest/gtest.h>

#include "protocol/BaseFunc.h"
#include "protocol/MyEvent.h"

namespace {

// Checks the text building blocks of a frame and then the checksums that are taken over such text.
// Bytes and numbers become upper-case hex digits, fields are cut out by position counted from 1
// and read back as unsigned values, and words travel low byte first. Each test calls plain
// functions on literal input, so no test shares state or depends on another having run.
TEST(FrameText, CopiesCharactersWithoutCodePageConversion) {
  EXPECT_EQ(CopyToWide("8A\xFF"), (std::u16string{u'8', u'A', u'\u00FF'}));
  EXPECT_EQ(CopyToAnsi(u"\u0141F\u00D2"), "AF\xD2");  // low 8 bits only
  EXPECT_EQ(CopyToAnsi(CopyToWide(std::string("\0\x80z", 3))), std::string("\0\x80z", 3));
  EXPECT_EQ(CopyToWide(""), u"");
}

// MemToHex starts at the highest byte of the count given: 34 12 AB reads as AB1234. The 0xEE in
// ninth place must not show up in any result.
TEST(FrameText, HexDigitsMostSignificantByteFirst) {
  const unsigned char bytes[] = {0x34, 0x12, 0xAB, 0x00, 1, 2, 3, 4, 0xEE};
  EXPECT_EQ(MemToHex(bytes, 0), "");
  EXPECT_EQ(MemToHex(bytes, 2), "1234");
  EXPECT_EQ(MemToHex(bytes, 3), "AB1234");
  EXPECT_EQ(MemToHex(bytes, 8), "0403020100AB1234");
  EXPECT_EQ(MemToHex(bytes, 9), "0403020100AB1234");  // at most 8 bytes
  struct Case {
    int32_t value;
    int digits;
    const char* hex;
  } cases[] = {
      {-1, 2, "FF"},   {0x1234, 4, "1234"}, {0x1234, 2, "34"},     {-1, 4, "FFFF"},       {0x12345678, 8, "12345678"},
      {0x85, 2, "85"}, {5 + 0x80, 2, "85"}, {128 + 0x80, 2, "00"}, {200 + 0x80, 2, "48"}, {255 + 0x80, 2, "7F"},
  };
  // Only the low digits are kept, so an address sum past one byte wraps: 200 + 0x80 is 0x148 and
  // gives 48.
  for (const Case& c : cases) EXPECT_EQ(IntToHexBytes(c.value, c.digits), c.hex) << c.value;
  EXPECT_EQ(WordField(0x1234), "3412");
  EXPECT_EQ(ByteField(0x1B), "1B");
}

// Input that is not wholly hex digits yields no value instead of a partial one, and so do an empty
// text and nine digits.
TEST(FrameText, FieldsReadBackAsUnsignedHex) {
  EXPECT_EQ(HexValue("FA"), std::optional<uint32_t>(0xFA));
  EXPECT_EQ(HexValue("fa"), std::optional<uint32_t>(0xFA));
  EXPECT_EQ(HexValue("FFFF"), std::optional<uint32_t>(0xFFFF));
  EXPECT_EQ(HexValue("fFfFfFfF"), std::optional<uint32_t>(0xFFFFFFFF));
  for (const char* bad : {"", "G1", " 1", "-1", "0x", "1 ", "123456789", "\xC6"})
    EXPECT_EQ(HexValue(bad), std::nullopt) << bad;
  EXPECT_EQ(WordFieldText("2C01", 1), "012C");
  EXPECT_EQ(TextPart("abcdef", 0, 2), "a");  // a start before 1 shortens the part
  EXPECT_EQ(TextPart("abcdef", 5, 4), "ef");
  EXPECT_EQ(TextPart("abcdef", 9, 2), "");
  EXPECT_EQ(TextPart("abcdef", -3, 2), "");
}

TEST(FrameText, BitIsSet) {
  EXPECT_TRUE(BitIsSet(0x0005, 0));
  EXPECT_FALSE(BitIsSet(0x0005, 1));
  EXPECT_TRUE(BitIsSet(0x0005, 2));
  EXPECT_TRUE(BitIsSet(0x8000, 15));
  EXPECT_FALSE(BitIsSet(0xFFFF, 16));
  EXPECT_FALSE(BitIsSet(0xFFFF, -1));
}

// The read sum is parameter * 256 + 0x52 + address: for 1B at address 1 it is 0x1B53, written low
// byte first as 531B. Writing uses 0x43 and adds the value, keeping 16 bits: 70000 leaves 0x1170,
// plus 0x44 is 0x11B4, hence B411.
TEST(Checksums, WorkedExamples) {
  EXPECT_EQ(TMyEvent::ReadChecksum("818152000000"), "5300");
  EXPECT_EQ(TMyEvent::ReadChecksum("8181521B0000"), "531B");
  EXPECT_EQ(TMyEvent::ReadChecksum("000052000000"), "D2FF");  // instrument 128: address term -128
  EXPECT_EQ(TMyEvent::ReadChecksum("484852000000"), "1A00");  // instrument 200: address term -56
  EXPECT_EQ(TMyEvent::ReadChecksum("858552000000"), "5700");
  EXPECT_EQ(TMyEvent::WriteChecksum("8282431B0C00", 12), "511B");
  EXPECT_EQ(TMyEvent::WriteChecksum("81814300FFFF", 0xFFFF), "4300");  // sum 0x10043
  EXPECT_EQ(TMyEvent::WriteChecksum("818143007011", 70000), "B411");
  EXPECT_EQ(TMyEvent::WriteChecksum("81814300FFFF", -1), TMyEvent::WriteChecksum("81814300FFFF", 0xFFFF));
  // Four low-byte-first words plus the address: 250 + 300 + 50 + 250 + 1 = 851 = 0x0353.
  EXPECT_EQ(TMyEvent::ReplyChecksum("FA002C013200FA00", 1), "5303");
  EXPECT_EQ(TMyEvent::ReplyChecksum("fa002c013200fa00", 1), "5303");
  EXPECT_EQ(TMyEvent::ReplyChecksum("FFFFFFFFFFFFFFFF", 255), "FB00");  // 4 * 0xFFFF + 255 = 0x400FB
  EXPECT_THROW(TMyEvent::ReplyChecksum("FA002C01320XFA00", 1), FieldError);
  EXPECT_THROW(TMyEvent::ReplyChecksum("", 1), FieldError);
  EXPECT_THROW(TMyEvent::ReplyChecksum("FA002C013200FA0", 1), FieldError);  // a body one character short
  EXPECT_EQ(TMyEvent::ReplyChecksum("FA002C013200FA00XY", 1), "5303");      // only the body counts
}

}  // namespace
