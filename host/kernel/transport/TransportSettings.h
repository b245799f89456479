// The text that names a link to the instruments, and its parsed form.
//   serial:/dev/ttyUSB0:9600:8N1   a serial device; baud and framing may be left out (9600, 8N1)
//   COM3:9600:8N1                  a Windows COM port, the same fields
//   tcp:127.0.0.1:4001             a TCP connection to a serial-to-Ethernet converter
//   tcp:127.0.0.1:4001:9600        the same, with the speed of the serial line behind it
#pragma once
#include <cstdint>
#include <string>

#include "Result.h"

namespace transport {

using kalvera::Result;
using kalvera::Unexpected;

enum class Kind { Serial, Tcp };
enum class Parity { None, Even, Odd };

struct SerialSettings {
  std::string device;  // "/dev/ttyUSB0", "COM3"
  int baud = 9600;     // bits per second
  int data_bits = 8;   // 7 or 8
  Parity parity = Parity::None;
  int stop_bits = 1;  // 1 or 2
};

struct Settings {
  Kind kind = Kind::Serial;
  SerialSettings serial;  // for Kind::Serial
  std::string host;       // for Kind::Tcp: a name or a dotted IPv4 address
  uint16_t port = 0;      // for Kind::Tcp: 1 to 65535
  int line_baud = 0;      // for Kind::Tcp: the speed of the converter's serial line; 0: not said
};

// The speed of the line the instruments are on, in bits per second; 0 when it is not known (a
// converter whose line speed was not given).
int LineBaud(const Settings& settings);

// The settings a transport text names, or why it is malformed.
Result<Settings> ParseSettings(const std::string& text);

// A decimal number from `min` to `max`, digits only (no sign, no spaces, at most 9 digits).
bool ParseDecimal(const std::string& text, long min, long max, long* value);

// Microseconds of one character (start, data, parity and stop bits) on the instruments' line; a
// converter's line whose speed is not given is reckoned at 9600 baud.
int64_t CharUs(const Settings& settings);

// Milliseconds of the silence that ends a reply on a link with these settings: 20 ms plus three
// character times, a character rounded up to a millisecond.
int ReplyGapMs(const Settings& settings);

// The canonical text of `settings`: "serial:/dev/ttyUSB0:9600:8N1", "tcp:127.0.0.1:4001" or
// "tcp:127.0.0.1:4001:9600".
std::string FormatSettings(const Settings& settings);

}  // namespace transport
