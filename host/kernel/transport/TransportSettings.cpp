/*
 * Turns a transport text into Settings and back, and derives the line's timing from them.
 * ParseSettings splits the text at colons, picks the serial or TCP parser by the first field and
 * puts the whole text in front of whatever error comes back. Ports and baud rates go through
 * ParseDecimal, which checks their range. CharUs and ReplyGapMs build on the speed LineBaud gives,
 * with a fallback when it is unknown.
 */
#include "TransportSettings.h"

#include <cctype>
#include <vector>

#include "Result.h"

namespace transport {

using kalvera::Result;
using kalvera::Unexpected;

namespace {

// Gives at least one field and keeps empty ones: "COM3:" gives "COM3" and "", so the trailing
// colon is later refused as a bad baud rate. A device or host name therefore cannot contain a
// colon.
std::vector<std::string> SplitColons(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t colon = text.find(':', start);
    fields.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) return fields;
    start = colon + 1;
  }
}

// "COM" followed by a port number, any letter case.
bool IsComPortName(const std::string& text) {
  if (text.size() < 4) return false;
  for (int i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) return false;
  long number;
  return ParseDecimal(text.substr(3), 1, 256, &number);
}

// Framing such as "8N1": data bits 7 or 8, parity N, E or O, stop bits 1 or 2.
Result<void> ParseFraming(const std::string& text, SerialSettings* serial) {
  bool ok = text.size() == 3 && (text[0] == '7' || text[0] == '8') && (text[2] == '1' || text[2] == '2');
  // Zero matches no parity letter, so a text of the wrong shape ends in the last branch below.
  char parity = ok ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[1]))) : 0;
  if (parity == 'N') serial->parity = Parity::None;
  else if (parity == 'E') serial->parity = Parity::Even;
  else if (parity == 'O') serial->parity = Parity::Odd;
  else ok = false;
  if (!ok)
    return Unexpected("bad framing \"" + text + "\": expected data bits 7|8, parity N|E|O, stop bits 1|2 (e.g. 8N1)");
  serial->data_bits = text[0] - '0';
  serial->stop_bits = text[2] - '0';
  return {};
}

Result<int> ParseBaud(const std::string& text) {
  long value;
  if (!ParseDecimal(text, 50, 4000000, &value))
    return Unexpected("bad baud rate \"" + text + "\": expected a number from 50 to 4000000");
  return static_cast<int>(value);
}

// device[:baud[:framing]]
Result<void> ParseSerial(const std::vector<std::string>& fields, Settings* settings) {
  settings->kind = Kind::Serial;
  settings->serial = SerialSettings();
  if (fields.empty() || fields[0].empty()) return Unexpected("missing serial device name");
  if (fields.size() > 3) return Unexpected("too many fields: expected device[:baud[:framing]]");
  settings->serial.device = fields[0];
  if (fields.size() >= 2) {
    const Result<int> baud = ParseBaud(fields[1]);
    if (!baud) return baud.Failure();
    settings->serial.baud = *baud;
  }
  if (fields.size() < 3) return {};
  return ParseFraming(fields[2], &settings->serial);
}

// host:port[:baud]
Result<void> ParseTcp(const std::vector<std::string>& fields, Settings* settings) {
  settings->kind = Kind::Tcp;
  settings->line_baud = 0;
  if (fields.size() != 2 && fields.size() != 3) return Unexpected("expected tcp:host:port[:baud]");
  if (fields[0].empty()) return Unexpected("missing host name");
  long port;
  if (!ParseDecimal(fields[1], 1, 65535, &port))
    return Unexpected("bad port \"" + fields[1] + "\": expected a number from 1 to 65535");
  settings->host = fields[0];
  settings->port = static_cast<uint16_t>(port);
  if (fields.size() < 3) return {};
  const Result<int> baud = ParseBaud(fields[2]);
  if (!baud) return baud.Failure();
  settings->line_baud = *baud;
  return {};
}

// The silence after the last byte that ends a reply: this much plus three character times.
constexpr int kReplyGapBaseMs = 20;
// A converter's line whose speed is not given is reckoned at this speed.
constexpr int kUnsaidBaud = 9600;

}  // namespace

int64_t CharUs(const Settings& settings) {
  const SerialSettings line = settings.kind == Kind::Serial ? settings.serial : SerialSettings();  // a converter's: 8N1
  const int bits = 1 + line.data_bits + (line.parity == Parity::None ? 0 : 1) + line.stop_bits;
  const int known = LineBaud(settings);
  const int baud = known > 0 ? known : kUnsaidBaud;
  // Rounded up: 8N1 at 9600 baud is 10 bits, 10000000 / 9600 = 1041.7, so 1042.
  return (static_cast<int64_t>(bits) * 1000000 + baud - 1) / baud;
}

int ReplyGapMs(const Settings& settings) {
  // At 9600 baud 8N1, 1042 µs becomes 2 ms and the gap 20 + 3 * 2 = 26 ms; at 115200 baud, 87 µs
  // becomes 1 ms and the gap 23 ms.
  const int charMs = static_cast<int>((CharUs(settings) + 999) / 1000);
  return kReplyGapBaseMs + 3 * charMs;
}

Result<Settings> ParseSettings(const std::string& text) {
  Settings settings;
  std::vector<std::string> fields = SplitColons(text);
  // Valid for an empty text too, which splits into one empty field.
  std::string scheme = fields[0];
  // Stands unless a branch below recognises the text and overwrites it.
  Result<void> parsed =
      Unexpected("unknown transport: expected serial:DEVICE[:BAUD[:8N1]], COMn[:BAUD[:8N1]] or tcp:HOST:PORT[:BAUD]");
  if (text.empty()) {
    parsed = Unexpected("empty transport");
  } else if (scheme == "serial" || scheme == "tcp") {
    // The scheme word goes, so that the device or host becomes fields[0]; a COM name stays, being
    // itself the device. `scheme` is a copy and survives the erase.
    fields.erase(fields.begin());
    parsed = scheme == "tcp" ? ParseTcp(fields, &settings) : ParseSerial(fields, &settings);
  } else if (IsComPortName(scheme)) {
    parsed = ParseSerial(fields, &settings);
  }
  if (!parsed) return Unexpected("transport \"" + text + "\": " + parsed.Error());
  return settings;
}

bool ParseDecimal(const std::string& text, long min, long max, long* value) {
  // Nine digits stay below 2^31, so v cannot overflow even where long has 32 bits; leading zeros
  // count towards the nine.
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  if (v < min || v > max) return false;
  *value = v;
  return true;
}

int LineBaud(const Settings& settings) {
  return settings.kind == Kind::Tcp ? settings.line_baud : settings.serial.baud;
}

// Baud and framing are written even when the text left them out: "COM3" comes back as
// "serial:COM3:9600:8N1", which ParseSettings reads into the same settings.
std::string FormatSettings(const Settings& settings) {
  if (settings.kind == Kind::Tcp) {
    return "tcp:" + settings.host + ":" + std::to_string(settings.port) +
           (settings.line_baud > 0 ? ":" + std::to_string(settings.line_baud) : std::string());
  }
  const SerialSettings& s = settings.serial;
  char parity = s.parity == Parity::Even ? 'E' : s.parity == Parity::Odd ? 'O' : 'N';
  return "serial:" + s.device + ":" + std::to_string(s.baud) + ":" + std::to_string(s.data_bits) + parity +
         std::to_string(s.stop_bits);
}

}  // namespace transport
