/*
 * Starts an in-process simulator for the configured device addresses, makes the link text that
 * reaches it, and words the notice that the instruments are simulated.
 */
#include "OwnSimulator.h"

#include <set>

#include "ProcessText.h"

namespace bench {

namespace {

// The line speed named for the pseudo-terminal: it carries bytes at memory speed whatever
// the number, so this only fills the link text.
constexpr const char* kPtyLine = ":115200:8N1";

}  // namespace

kalvera::Result<void> StartOwnSimulator(const std::vector<DeviceSetting>& devices, bool tcp_only, OwnSimulator* own) {
  sim::SimConfig config;
  // The set sorts the addresses and drops repeats: devices at 3, 1, 3 give controllers at 1 and 3.
  std::set<uint8_t> addresses;
  for (const DeviceSetting& d : devices) addresses.insert(static_cast<uint8_t>(d.address));
  config.addresses.assign(addresses.begin(), addresses.end());
  auto simulator = std::make_unique<sim::Simulator>(config);

  // With `tcp_only` a failed result is made on the spot, so both cases share the TCP branch below.
  // A pseudo-terminal's own failure reason is dropped; only the TCP one is reported.
  const kalvera::Result<std::string> slave = tcp_only ? kalvera::Unexpected("") : simulator->StartPty();
  if (slave) {
    own->transport = "serial:" + *slave + kPtyLine;
  } else if (const kalvera::Result<void> listening = simulator->StartTcp(0); listening) {
    // Port 0 lets the system pick a free port, so the number is known only after the start.
    own->transport = "tcp:127.0.0.1:" + std::to_string(simulator->TcpPort());
  } else {
    return Unexpected("cannot start the simulator: " + listening.Error());
  }
  // `own` is filled only on success; on failure the local simulator is destroyed and `own` stays
  // as it was.
  own->simulator = std::move(simulator);
  return {};
}

void SaySimulated(const char* doing, const std::vector<DeviceSetting>& devices) {
  std::string addresses;
  for (const DeviceSetting& d : devices) addresses += (addresses.empty() ? "" : ", ") + std::to_string(d.address);
  ErrorLine(std::string("kalvera-bench: ") + doing + " simulated instruments at address" +
            (devices.size() == 1 ? " " : "es ") + addresses + " (no --port, --transport or --config names a line)");
}

}  // namespace bench
