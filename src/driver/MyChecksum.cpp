// The three additive checksums of the instrument bus, as four digits low byte first.
#include "BaseFunc.h"
#include "MyEvent.h"

namespace {

std::string Checksum(int64_t sum) { return WordField(static_cast<int32_t>(sum & 0xFFFF)); }

// The request sum: the address byte less 128, the command code, the parameter code as the high
// byte of the second word, and for a write the written value.
int64_t RequestSum(const std::string& frame, int32_t code) {
  const int64_t address = ReadField(TextPart(frame, 1, 2));
  const int64_t parameter = ReadField(TextPart(frame, 7, 2));
  return address - 128 + code + 256 * parameter;
}

}  // namespace

std::string TMyEvent::ReadChecksum(const std::string& frame) { return Checksum(RequestSum(frame, 0x52)); }

std::string TMyEvent::WriteChecksum(const std::string& frame, int32_t value) {
  return Checksum(RequestSum(frame, 0x43) + value);
}

// The four 16-bit words of the reply body plus the configured instrument address.
std::string TMyEvent::ReplyChecksum(const std::string& body, int32_t address) {
  const int64_t pv = ReadField(WordFieldText(body, 1));
  const int64_t svr = ReadField(WordFieldText(body, 5));
  const int64_t mv = ReadField(TextPart(body, 9, 2));
  const int64_t alarm = ReadField(TextPart(body, 11, 2));
  const int64_t parm = ReadField(WordFieldText(body, 13));
  return Checksum(pv + svr + 256 * alarm + mv + parm + address);
}
