// The three checksums of the instrument bus as the frame text carries them: four digits, low
// byte first, over the fields read back from the text the way the bus reads them.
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

// The body is read as the first 16 characters of a whole reply, so that its fields are those
// the driver checks a reply by.
std::string TMyEvent::ReplyChecksum(const std::string& body, int32_t address) {
  if (body.size() < 16) throw FieldError();
  const bus::Reply reply = bus::ReadReply(CopyToWide(body.substr(0, 16) + "0000"));
  if (!reply.bodyHex) throw FieldError();
  return Digits(bus::ReplyChecksum(*reply.pv, *reply.svr, *reply.mv, *reply.alarm, *reply.parm, address));
}
