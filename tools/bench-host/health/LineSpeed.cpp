/*
 * Turns a link text into the baud rate, framing and bits per byte behind the wire times; a link
 * that does not parse or is not serial keeps the struct's defaults and is marked as assumed.
 */
#include "LineSpeed.h"

#include "TransportSettings.h"

namespace bench::health {

std::string LineSpeed::Text() const {
  const std::string text = std::to_string(baud) + " baud " + framing;
  return assumed ? text + " (assumed: a TCP link does not say its line's speed)" : text;
}

LineSpeed SpeedOf(const std::string& transport) {
  LineSpeed speed;
  const kalvera::Result<transport::Settings> parsed = transport::ParseSettings(transport);
  if (!parsed || parsed->kind != transport::Kind::Serial) {
    speed.assumed = true;
    return speed;
  }
  const transport::SerialSettings& s = parsed->serial;
  const bool parity = s.parity != transport::Parity::None;
  speed.baud = s.baud;
  // The leading 1 is the start bit: 8 data bits, even parity and 1 stop bit give 1 + 8 + 1 + 1 =
  // 11.
  speed.bits_per_byte = 1 + s.data_bits + (parity ? 1 : 0) + s.stop_bits;
  speed.framing = std::to_string(s.data_bits) +
                  (s.parity == transport::Parity::Even  ? "E"
                   : s.parity == transport::Parity::Odd ? "O"
                                                        : "N") +
                  std::to_string(s.stop_bits);
  return speed;
}

}  // namespace bench::health
