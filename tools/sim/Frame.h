// The instrument's side of the bus frames. A request is 8 bytes: the address byte twice, the
// command code (0x52 read, 0x43 write), the parameter code, the 16-bit value to write (0 for a
// read) and a 16-bit checksum. A reply is 10 bytes: PV, SVR (16 bits), MV, ALARM (8 bits),
// PARM (16 bits) and a 16-bit checksum. Every 16-bit quantity travels low byte first.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

constexpr size_t kRequestSize = 8;
constexpr size_t kReplySize = 10;
constexpr uint8_t kReadCode = 0x52;
constexpr uint8_t kWriteCode = 0x43;

struct Request {
  uint8_t address = 0;  // the instrument address 0..255, not the address byte
  bool write = false;
  uint8_t parameter = 0;
  uint16_t value = 0;  // the written 16-bit pattern; 0 for a read
};

struct Reply {
  uint16_t pv = 0;
  uint16_t svr = 0;
  uint8_t mv = 0;
  uint8_t alarm = 0;
  uint16_t parm = 0;
};

using RequestBytes = std::array<uint8_t, kRequestSize>;
using ReplyBytes = std::array<uint8_t, kReplySize>;

// The address byte of instrument `address` on the bus: (address + 0x80) mod 256.
uint8_t AddressByte(uint8_t address);
// The instrument address carried by an address byte (the inverse of AddressByte).
uint8_t AddressOfByte(uint8_t address_byte);

// The checksum of a request from its bytes 1-6: (address byte - 128) + code + 256 * parameter,
// plus the written value for a write; the low 16 bits (a negative sum as two's complement).
uint16_t RequestChecksum(const uint8_t* frame);
// The checksum of a reply from its bytes 1-8: the four 16-bit words plus the instrument
// address, the low 16 bits.
uint16_t ReplyChecksum(const uint8_t* frame, uint8_t address);

// Builds the frames (the master's request, for tests and benchmarks; the instrument's reply).
RequestBytes EncodeRequest(const Request& request);
ReplyBytes EncodeReply(const Reply& reply, uint8_t address);

enum class FrameError { None, Short, AddressMismatch, UnknownCode, BadChecksum };
const char* FrameErrorText(FrameError error);

// Reads a request from the first 8 of `size` bytes. An instrument ignores any frame that
// does not answer FrameError::None.
FrameError ParseRequest(const uint8_t* data, size_t size, Request* request);
// Reads a reply of instrument `address` (the master's side, for tests and benchmarks).
FrameError ParseReply(const uint8_t* data, size_t size, uint8_t address, Reply* reply);

// Bytes as upper-case hexadecimal pairs separated by spaces, "81 81 52 00", as every trace writes them.
std::string Hex(const uint8_t* data, size_t size);

}  // namespace sim
