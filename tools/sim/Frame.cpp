/*
 * Converts requests and replies to and from their bytes on the bus, for both the instrument's and
 * the master's side. The encoders fill in the fields first and the checksum last, because it is
 * computed from the bytes already in the frame. The parsers recompute it with the same functions,
 * so a change to either checksum function changes both directions together.
 */
#include "Frame.h"

#include "HexDump.h"

namespace sim {

namespace {

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void PutWord(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// Address 1 becomes 0x81; address 200 gives 328, which wraps to 0x48.
uint8_t AddressByte(uint8_t address) { return static_cast<uint8_t>(address + 0x80); }

uint8_t AddressOfByte(uint8_t address_byte) { return static_cast<uint8_t>(address_byte - 0x80); }

uint16_t RequestChecksum(const uint8_t* frame) {
  // A read (0x52) of parameter 0 at address 128 has address byte 0, so the sum is -128 + 82 = -46
  // and goes out as 0xFFD2.
  long sum = (static_cast<long>(frame[0]) - 128) + frame[2] + 256L * frame[3];
  if (frame[2] == kWriteCode) sum += Word(frame + 4);
  return static_cast<uint16_t>(sum & 0xFFFF);
}

uint16_t ReplyChecksum(const uint8_t* frame, uint8_t address) {
  unsigned sum = Word(frame) + Word(frame + 2) + Word(frame + 4) + Word(frame + 6) + address;
  return static_cast<uint16_t>(sum & 0xFFFF);
}

RequestBytes EncodeRequest(const Request& request) {
  RequestBytes f{};
  f[0] = f[1] = AddressByte(request.address);
  f[2] = request.write ? kWriteCode : kReadCode;
  f[3] = request.parameter;
  PutWord(&f[4], request.write ? request.value : 0);
  PutWord(&f[6], RequestChecksum(f.data()));
  return f;
}

// The reply has no address field; the address enters only the checksum, so ParseReply reports an
// intact reply from another instrument as BadChecksum.
ReplyBytes EncodeReply(const Reply& reply, uint8_t address) {
  ReplyBytes f{};
  PutWord(&f[0], reply.pv);
  PutWord(&f[2], reply.svr);
  f[4] = reply.mv;
  f[5] = reply.alarm;
  PutWord(&f[6], reply.parm);
  PutWord(&f[8], ReplyChecksum(f.data(), address));
  return f;
}

const char* FrameErrorText(FrameError error) {
  switch (error) {
    case FrameError::None:
      return "ok";
    case FrameError::Short:
      return "short frame";
    case FrameError::AddressMismatch:
      return "the two address bytes differ";
    case FrameError::UnknownCode:
      return "unknown command code";
    case FrameError::BadChecksum:
      return "bad checksum";
  }
  return "unknown frame error";
}

// The size is tested before any byte is read, and *request is written only once all checks have
// passed.
FrameError ParseRequest(const uint8_t* data, size_t size, Request* request) {
  if (size < kRequestSize) return FrameError::Short;
  if (data[0] != data[1]) return FrameError::AddressMismatch;
  if (data[2] != kReadCode && data[2] != kWriteCode) return FrameError::UnknownCode;
  if (Word(data + 6) != RequestChecksum(data)) return FrameError::BadChecksum;
  request->address = AddressOfByte(data[0]);
  request->write = data[2] == kWriteCode;
  request->parameter = data[3];
  // The value bytes of a read are not covered by its checksum, so whatever they hold is dropped
  // here.
  request->value = request->write ? Word(data + 4) : 0;
  return FrameError::None;
}

FrameError ParseReply(const uint8_t* data, size_t size, uint8_t address, Reply* reply) {
  if (size < kReplySize) return FrameError::Short;
  if (Word(data + 8) != ReplyChecksum(data, address)) return FrameError::BadChecksum;
  reply->pv = Word(data);
  reply->svr = Word(data + 2);
  reply->mv = data[4];
  reply->alarm = data[5];
  reply->parm = Word(data + 6);
  return FrameError::None;
}

std::string Hex(const uint8_t* data, size_t size) { return transport::HexDump(data, size); }

}  // namespace sim
