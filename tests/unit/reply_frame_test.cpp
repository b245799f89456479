// A reply read once into its fields: each field at its place in a 20-character reply, and cut
// the same way from shorter and longer texts, with PARM counted from the end.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "frame_trace.h"
#include "protocol/BusFrame.h"

namespace {

using Field = std::optional<uint32_t>;
constexpr std::nullopt_t kNone = std::nullopt;

struct Case {
  std::u16string text;
  Field pv, svr, mv, alarm, parm, checksum;
  bool bodyHex, upperCase;
};

TEST(ReplyFrame, FieldsAsTheTextGivesThem) {
  const Case cases[] = {
      // PV 250, SVR 300, MV 50, ALARM 0, PARM 250, checksum 0x0353.
      {u"FA002C013200FA005303", 0xFA, 0x12C, 0x32, 0, 0xFA, 0x353, true, true},
      {u"fa002c013200fa00530a", 0xFA, 0x12C, 0x32, 0, 0xFA, 0xA53, true, false},
      {u"FA002C013200FA00530A", 0xFA, 0x12C, 0x32, 0, 0xFA, 0xA53, true, true},
      {u"FA002C013200FA0053 3", 0xFA, 0x12C, 0x32, 0, 0xFA, kNone, true, true},
      {u"FA002C01320GFA005303", 0xFA, 0x12C, 0x32, kNone, 0xFA, 0x353, false, true},
      // Each character counts by its low 8 bits.
      {u"\u0146A002C013200FA00\u0135303", 0xFA, 0x12C, 0x32, 0, 0xFA, 0x353, true, true},
      // Two characters more: PARM is the four before the last four, here "0053".
      {u"FA002C013200FA005303AB", 0xFA, 0x12C, 0x32, 0, 0x5300, kNone, true, false},
      // One short: PARM is read from characters 14-15, then 12-13.
      {u"FA002C013200FA00530", 0xFA, 0x12C, 0x32, 0, 0xA00F, kNone, true, false},
      // A text too short for most fields: what is there is read.
      {u"F", 0xF, kNone, kNone, kNone, kNone, kNone, false, false},
      {u"ABC", 0xCAB, kNone, kNone, kNone, kNone, kNone, false, false},
      {u"ABCDEF", 0xCDAB, 0xEF, kNone, kNone, 0xAB, kNone, false, false},
      {u"ABCDEF0", 0xCDAB, 0xEF, kNone, kNone, 0xBCA, kNone, false,
       false},  // PARM's second part starts before the text
      {u"", kNone, kNone, kNone, kNone, kNone, kNone, false, false},
      {std::u16string(u"01\0", 3), kNone, kNone, kNone, kNone, kNone, kNone, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FrameTrace(u"", c.text));
    const bus::Reply r = bus::ReadReply(c.text);
    EXPECT_EQ(r.length, c.text.size());
    EXPECT_EQ(r.pv, c.pv);
    EXPECT_EQ(r.svr, c.svr);
    EXPECT_EQ(r.mv, c.mv);
    EXPECT_EQ(r.alarm, c.alarm);
    EXPECT_EQ(r.parm, c.parm);
    EXPECT_EQ(r.checksum, c.checksum);
    EXPECT_EQ(r.bodyHex, c.bodyHex);
    EXPECT_EQ(r.checksumUpperCase, c.upperCase);
  }
}

TEST(ReplyFrame, ChecksumAgainstTheConfiguredAddress) {
  const bus::Reply good = bus::ReadReply(u"FA002C013200FA005303");
  EXPECT_TRUE(good.ChecksumMatches(1));
  EXPECT_FALSE(good.ChecksumMatches(2));
  EXPECT_TRUE(good.ChecksumMatches(1 + 65536 * 3));  // only the low 16 bits of the sum count
  // 0x0A53 is the sum for address 0x701, but only in the digits frames are sent with.
  EXPECT_TRUE(bus::ReadReply(u"FA002C013200FA00530A").ChecksumMatches(0x701));
  EXPECT_FALSE(bus::ReadReply(u"FA002C013200FA00530a").ChecksumMatches(0x701));
  EXPECT_FALSE(bus::ReadReply(u"FA002C01320GFA005303").ChecksumMatches(1));  // no body to sum
  EXPECT_FALSE(bus::ReadReply(u"FA002C013200FA0053").ChecksumMatches(1));    // no checksum
  // All words at FFFF and address 255: the sum 0x400FB keeps its low 16 bits.
  EXPECT_TRUE(bus::ReadReply(u"FFFFFFFFFFFFFFFFFB00").ChecksumMatches(255));
}

}  // namespace
