// The serial ports of this machine, as names a link text takes: on posix the stable
// /dev/serial/by-id names (with the device each one points to) and the USB, ACM and on-board
// ports present; on Windows the COM ports the system knows.
#pragma once
#include <string>
#include <vector>

namespace bench {

struct SerialPort {
  std::string name;    // what --port takes: "/dev/serial/by-id/usb-FTDI_...-if00-port0", "COM3"
  std::string detail;  // what it is or points to ("/dev/ttyUSB0"); may be empty
};

std::vector<SerialPort> ListSerialPorts();

}  // namespace bench
