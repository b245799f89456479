#include "SerialPorts.h"

#include <filesystem>
#include <fstream>
#include <set>

namespace bench {

namespace {

namespace fs = std::filesystem;

// The kinds of tty a serial adapter or an on-board port shows up as.
constexpr const char* kPrefixes[] = {"ttyUSB", "ttyACM", "ttyAMA", "ttyS", "ttyXRUSB", "rfcomm"};

// An on-board 8250 port is listed for every possible line; only those with a known UART type
// (not 0, "unknown") exist.
bool Present(const std::string& name) {
  if (name.rfind("ttyS", 0) != 0) return true;
  std::ifstream type("/sys/class/tty/" + name + "/type");
  int value = 0;
  return type >> value && value != 0;
}

}  // namespace

std::vector<SerialPort> ListSerialPorts() {
  std::vector<SerialPort> ports;
  std::set<std::string> named;  // devices already listed through a by-id name
  std::error_code failed;
  for (const auto& entry : fs::directory_iterator("/dev/serial/by-id", failed)) {
    const fs::path target = fs::canonical(entry.path(), failed);
    ports.push_back({entry.path().string(), failed ? std::string() : target.string()});
    if (!failed) named.insert(target.string());
  }
  std::set<std::string> devices;
  for (const auto& entry : fs::directory_iterator("/dev", failed)) {
    const std::string name = entry.path().filename().string();
    for (const char* prefix : kPrefixes) {
      if (name.rfind(prefix, 0) == 0 && Present(name)) devices.insert(entry.path().string());
    }
  }
  for (const std::string& device : devices) {
    if (!named.count(device)) ports.push_back({device, std::string()});
  }
  return ports;
}

}  // namespace bench
