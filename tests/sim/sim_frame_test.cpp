// The instrument's frame codec against the worked examples of the bus protocol, and the
// requests an instrument must ignore.
#include <gtest/gtest.h>

#include "Frame.h"
#include "exchange.h"

namespace {

using sim::FrameError;
using sim::Request;

// One request in both forms, as fields and as the eight bytes on the line, so that the same row
// checks encoding and parsing.
struct RequestCase {
  const char* name;
  // Filled in the order address, write, parameter, value. The value is an unsigned 16-bit pattern,
  // so -1 is given as 0xFFFF; the reads carry 0.
  Request request;
  std::vector<uint8_t> bytes;
};

// The bytes are the address byte twice, the code (0x52 read, 0x43 write), the parameter, then
// value and checksum, low byte first. The checksum is parameter * 256 + code + value + address,
// kept to 16 bits, with the address taken as a signed byte. Writing 12 to parameter 0x1B of
// address 2 gives 0x1B00 + 0x43 + 12 + 2 = 0x1B51, sent as 51 1B.
const RequestCase kRequests[] = {
    {"read A=1 P=0", {1, false, 0x00, 0}, Bytes({0x81, 0x81, 0x52, 0x00, 0x00, 0x00, 0x53, 0x00})},
    {"read A=1 P=0x1B", {1, false, 0x1B, 0}, Bytes({0x81, 0x81, 0x52, 0x1B, 0x00, 0x00, 0x53, 0x1B})},
    {"write A=2 P=0x1B 12", {2, true, 0x1B, 12}, Bytes({0x82, 0x82, 0x43, 0x1B, 0x0C, 0x00, 0x51, 0x1B})},
    {"write A=1 P=0 -1", {1, true, 0x00, 0xFFFF}, Bytes({0x81, 0x81, 0x43, 0x00, 0xFF, 0xFF, 0x43, 0x00})},
    {"read A=128 P=0", {128, false, 0x00, 0}, Bytes({0x00, 0x00, 0x52, 0x00, 0x00, 0x00, 0xD2, 0xFF})},
    // Address term 200 - 256 = -56: 0x52 - 56 = 0x1A.
    {"read A=200 P=0", {200, false, 0x00, 0}, Bytes({0x48, 0x48, 0x52, 0x00, 0x00, 0x00, 0x1A, 0x00})},
    // A negative value enters the checksum as its unsigned 16-bit pattern: 0x8000 + 0x43 + 5.
    {"write A=5 P=0 0x8000", {5, true, 0x00, 0x8000}, Bytes({0x85, 0x85, 0x43, 0x00, 0x00, 0x80, 0x48, 0x80})},
};

TEST(Frame, RequestsMatchTheWorkedExamplesBothWays) {
  for (const RequestCase& c : kRequests) {
    SCOPED_TRACE(c.name);
    sim::RequestBytes encoded = sim::EncodeRequest(c.request);
    EXPECT_EQ(sim::Hex(encoded.data(), encoded.size()), sim::Hex(c.bytes.data(), c.bytes.size()));
    Request parsed;
    ASSERT_EQ(sim::ParseRequest(c.bytes.data(), c.bytes.size(), &parsed), FrameError::None);
    EXPECT_EQ(parsed.address, c.request.address);
    EXPECT_EQ(parsed.write, c.request.write);
    EXPECT_EQ(parsed.parameter, c.request.parameter);
    EXPECT_EQ(parsed.value, c.request.value);
  }
}

TEST(Frame, ReplyMatchesTheWorkedExampleAndIsCheckedAgainstTheAddress) {
  sim::Reply reply{250, 300, 50, 0, 250};
  // The checksum adds the four 16-bit words of the reply, alarm being the high byte above mv, and
  // the address: 250 + 300 + 50 + 250 + 1 = 851 = 0x0353, sent as 53 03.
  sim::ReplyBytes encoded = sim::EncodeReply(reply, 1);
  EXPECT_EQ(sim::Hex(encoded.data(), encoded.size()), "FA 00 2C 01 32 00 FA 00 53 03");

  sim::Reply parsed;
  ASSERT_EQ(sim::ParseReply(encoded.data(), encoded.size(), 1, &parsed), FrameError::None);
  EXPECT_EQ(parsed.pv, 250);
  EXPECT_EQ(parsed.svr, 300);
  EXPECT_EQ(parsed.mv, 50);
  EXPECT_EQ(parsed.alarm, 0);
  EXPECT_EQ(parsed.parm, 250);
  // The checksum includes the instrument address, so the same bytes fail for instrument 2.
  EXPECT_EQ(sim::ParseReply(encoded.data(), encoded.size(), 2, &parsed), FrameError::BadChecksum);
  EXPECT_EQ(sim::ParseReply(encoded.data(), 9, 1, &parsed), FrameError::Short);
  // A sum of 65536 or more keeps its low 16 bits: 0xFFFF + 0xFFFF + 0xFFFF + 0xFFFF + 7.
  sim::ReplyBytes full = sim::EncodeReply({0xFFFF, 0xFFFF, 0xFF, 0xFF, 0xFFFF}, 7);
  EXPECT_EQ(sim::Hex(full.data() + 8, 2), "03 00");
}

// The address byte is the address plus 0x80, modulo 256: 200 + 128 = 328 leaves 72, which is 0x48.
// Adding 0x80 once more gives the address back, so each pair is checked both ways.
TEST(Frame, AddressBytesWrapAtTheTopBit) {
  const struct {
    int address, byte;
  } kCases[] = {{0, 0x80}, {1, 0x81}, {127, 0xFF}, {128, 0x00}, {200, 0x48}, {255, 0x7F}};
  for (const auto& c : kCases) {
    EXPECT_EQ(sim::AddressByte(static_cast<uint8_t>(c.address)), c.byte) << "address " << c.address;
    EXPECT_EQ(sim::AddressOfByte(static_cast<uint8_t>(c.byte)), c.address) << "byte " << c.byte;
  }
}

TEST(Frame, RequestsThatAnInstrumentIgnores) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    // The rows with differing address bytes and with the unknown code carry checksums that would
    // otherwise fit (0x51 + 1 = 0x52), so a checksum test alone would let them through. In the row
    // that leaves out the written value, 0x1B00 + 0x43 + 2 gives 0x1B45, where 0x1B51 is due.
    FrameError error;
  } kCases[] = {
      {"empty", {}, FrameError::Short},
      {"seven bytes", Bytes({0x81, 0x81, 0x52, 0x00, 0x00, 0x00, 0x53}), FrameError::Short},
      {"address bytes differ", Bytes({0x81, 0x82, 0x52, 0x00, 0x00, 0x00, 0x53, 0x00}), FrameError::AddressMismatch},
      {"unknown code 0x51", Bytes({0x81, 0x81, 0x51, 0x00, 0x00, 0x00, 0x52, 0x00}), FrameError::UnknownCode},
      {"checksum low byte off", Bytes({0x81, 0x81, 0x52, 0x00, 0x00, 0x00, 0x54, 0x00}), FrameError::BadChecksum},
      {"checksum high byte off", Bytes({0x81, 0x81, 0x52, 0x1B, 0x00, 0x00, 0x53, 0x1C}), FrameError::BadChecksum},
      {"checksum byte order swapped", Bytes({0x81, 0x81, 0x52, 0x1B, 0x00, 0x00, 0x1B, 0x53}), FrameError::BadChecksum},
      {"written value not in checksum", Bytes({0x82, 0x82, 0x43, 0x1B, 0x0C, 0x00, 0x45, 0x1B}),
       FrameError::BadChecksum},
      {"address term taken as unsigned", Bytes({0x00, 0x00, 0x52, 0x00, 0x00, 0x00, 0xD2, 0x00}),
       FrameError::BadChecksum},
  };
  for (const auto& c : kCases) {
    Request parsed;
    EXPECT_EQ(sim::ParseRequest(c.bytes.data(), c.bytes.size(), &parsed), c.error)
        << c.name << ": " << sim::Hex(c.bytes.data(), c.bytes.size()) << " (" << sim::FrameErrorText(c.error) << ")";
  }
}

}  // namespace
