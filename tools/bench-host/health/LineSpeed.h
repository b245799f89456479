// How fast the line carries bytes, from its link text: a serial link names its baud rate and
// framing; a TCP link to a serial-to-Ethernet converter does not, and is taken at 9600 baud 8N1
// (the converter's usual setting), which the reports say.
#pragma once
#include <string>

namespace bench::health {

// The bytes of one transaction on the wire: an 8-byte request and its 10-byte reply.
constexpr int kRequestBytes = 8;
constexpr int kReplyBytes = 10;

struct LineSpeed {
  int baud = 9600;
  int bits_per_byte = 10;  // start, data, parity and stop bits
  std::string framing = "8N1";
  bool assumed = false;  // the link text does not say: the defaults above stand in

  // The time `bytes` bytes take on the wire, in milliseconds.
  double WireMs(double bytes) const { return bytes * bits_per_byte * 1000.0 / baud; }
  // "9600 baud 8N1", with "(assumed ...)" when the link text does not say.
  std::string Text() const;
};

// The speed of the line a transport link text names; the link text is a valid one.
LineSpeed SpeedOf(const std::string& transport);

}  // namespace bench::health
