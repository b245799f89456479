// The three checksums of the instrument bus as the frame text carries them: four digits, low
// byte first, over the fields read back from the text.
#include "protocol/BaseFunc.h"
#include "protocol/BusFrame.h"
#include "protocol/MyEvent.h"

namespace {

std::string Digits(uint16_t sum) { return WordField(sum); }

uint8_t ByteAt(const std::string& frame, int first) {
  return static_cast<uint8_t>(ReadField(TextPart(frame, first, 2)));
}

}  // namespace

std::string TMyEvent::ReadChecksum(const std::string& frame) {
  return Digits(bus::RequestChecksum(ByteAt(frame, 1), bus::kReadCode, ByteAt(frame, 7), 0));
}

std::string TMyEvent::WriteChecksum(const std::string& frame, int32_t value) {
  return Digits(bus::RequestChecksum(ByteAt(frame, 1), bus::kWriteCode, ByteAt(frame, 7), value));
}

std::string TMyEvent::ReplyChecksum(const std::string& body, int32_t address) {
  const uint32_t pv = ReadField(WordFieldText(body, 1));
  const uint32_t svr = ReadField(WordFieldText(body, 5));
  const uint32_t mv = ReadField(TextPart(body, 9, 2));
  const uint32_t alarm = ReadField(TextPart(body, 11, 2));
  const uint32_t parm = ReadField(WordFieldText(body, 13));
  return Digits(bus::ReplyChecksum(pv, svr, mv, alarm, parm, address));
}
