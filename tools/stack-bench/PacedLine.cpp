/*
 * Starts the simulator first, then puts a relay in front of it and leaves in `line` the link text
 * of the relay's near end, so traffic passes through the paced side.
 */
#include "PacedLine.h"

namespace bench {

kalvera::Result<void> OpenPacedLine(const std::vector<DeviceSetting>& devices, int baud, bool tcp, PacedLine* line) {
  if (kalvera::Result<void> started = StartOwnSimulator(devices, tcp, &line->own); !started) return started;
  // Starting the simulator can succeed with a TCP link although a pseudo-terminal was asked for;
  // that counts as a failure here.
  if (!tcp && line->own.transport.rfind("tcp:", 0) == 0) return Unexpected("no pseudo-terminals on this platform");
  line->relay = std::make_unique<wire::Relay>(wire::LineSpeed{baud, 10});
  if (tcp) {
    if (kalvera::Result<void> started = line->relay->StartTcp(0, line->own.transport); !started) return started;
    line->transport = "tcp:127.0.0.1:" + std::to_string(line->relay->TcpPort()) + ":" + std::to_string(baud);
    return {};
  }
  transport::Transport far;
  if (!far.Open(line->own.transport)) return Unexpected(far.Error());
  const kalvera::Result<std::string> slave = line->relay->StartPty(std::move(far));
  if (!slave) return slave.Failure();
  line->transport = "serial:" + *slave + ":" + std::to_string(baud) + ":8N1";
  return {};
}

}  // namespace bench
