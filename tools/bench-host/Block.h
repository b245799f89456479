// The channel's parameter block as the host fills it: the driver's defaults (FullPDB), then
// the request timing and the device slots, and a port name from which the driver forms its
// log file name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Settings.h"

namespace bench {

// Writes the settings into `block` (a block the driver's FullPDB filled).
void FillBlock(const Settings& settings, const std::string& port_name, std::vector<uint8_t>* block);

// A short port name for a transport link text: the serial device's last path component
// ("ttyUSB0", "COM3") or "TCP" and the port ("TCP4001"), at most kPortNameMax characters.
std::string PortNameOf(const std::string& link_text);
constexpr size_t kPortNameMax = 10;

}  // namespace bench
