/*
 * Writes the host's settings into the driver's parameter block and derives the short port name
 * that goes with them. FillBlock overwrites single fields at the offsets from HostBlock.h and
 * leaves all other bytes as they were, so the block must already have its full size and its
 * defaults. PortNameOf works from the link text alone and touches no block.
 */
#include "Block.h"

#include <cstring>

#include "HostBlock.h"
#include "TransportSettings.h"

namespace bench {

namespace {

using namespace hostblock;

// The driver's one device type, index 1.
constexpr const char* kTypeNameText = "KALVERA";

// Low byte first: 1000 (0x03E8) is stored as E8 03. The field holds 16 bits.
void PutWord(std::vector<uint8_t>* block, size_t offset, int value) {
  (*block)[offset] = static_cast<uint8_t>(value & 0xFF);
  (*block)[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// A length byte, then the characters, with no terminator. The caller keeps `text` within its
// field.
void PutText(std::vector<uint8_t>* block, size_t offset, const std::string& text) {
  (*block)[offset] = static_cast<uint8_t>(text.size());
  std::memcpy(block->data() + offset + 1, text.data(), text.size());
}

}  // namespace

void FillBlock(const Settings& settings, const std::string& port_name, std::vector<uint8_t>* block) {
  PutText(block, kPortName, port_name.substr(0, kPortNameMax));
  PutWord(block, kTimeout, settings.timeout_ms);
  PutWord(block, kInterval, settings.interval_ms);
  (*block)[kWriteRetry] = static_cast<uint8_t>(settings.write_retry);
  (*block)[kReadRetry] = static_cast<uint8_t>(settings.read_retry);
  for (const DeviceSetting& device : settings.devices) {
    // The slot picks the entry, not the position in the list, so slots without a device keep their
    // defaults.
    const size_t entry = kDevices + kDeviceSize * static_cast<size_t>(device.slot);
    // The address is stored as decimal text: 12 becomes the length 2 and the characters '1' and
    // '2'.
    PutText(block, entry + kDeviceAddress, std::to_string(device.address));
    (*block)[entry + kTypeIndex] = 1;
    PutText(block, entry + kTypeName, kTypeNameText);
  }
}

std::string PortNameOf(const std::string& link_text) {
  // Stays as it is when the link text can't be parsed.
  std::string name = "PORT";
  if (const kalvera::Result<transport::Settings> read = transport::ParseSettings(link_text)) {
    const transport::Settings& parsed = *read;
    if (parsed.kind == transport::Kind::Tcp) {
      name = "TCP" + std::to_string(parsed.port);
    } else {
      const std::string& device = parsed.serial.device;
      // For "/dev/pts/3" `slash` is 8 and `parent` 4, and the three characters between them are
      // "pts". A slash at 0 has no parent; slash - 1 would wrap round and search the whole text.
      const size_t slash = device.find_last_of("/\\");
      // A pseudo-terminal "/dev/pts/3" becomes "pts3".
      const size_t parent =
          slash == std::string::npos || slash == 0 ? std::string::npos : device.find_last_of("/\\", slash - 1);
      name = slash == std::string::npos ? device : device.substr(slash + 1);
      if (parent != std::string::npos && device.compare(parent + 1, slash - parent - 1, "pts") == 0)
        name = "pts" + name;
    }
  }
  return name.substr(0, kPortNameMax);
}

}  // namespace bench
