#include "SerialPorts.h"

#include <windows.h>

namespace bench {

namespace {

constexpr int kHighestComPort = 255;

}  // namespace

// Every COMn the system has a device for, with the device it names.
std::vector<SerialPort> ListSerialPorts() {
  std::vector<SerialPort> ports;
  char target[1024];
  for (int n = 1; n <= kHighestComPort; ++n) {
    const std::string name = "COM" + std::to_string(n);
    if (QueryDosDeviceA(name.c_str(), target, sizeof target) != 0) ports.push_back({name, target});
  }
  return ports;
}

}  // namespace bench
