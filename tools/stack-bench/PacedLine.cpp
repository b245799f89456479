#include "PacedLine.h"

namespace bench {

bool OpenPacedLine(const std::vector<DeviceSetting>& devices, int baud, bool tcp, PacedLine* line, std::string* error) {
  if (!StartOwnSimulator(devices, tcp, &line->own, error)) return false;
  if (!tcp && line->own.transport.rfind("tcp:", 0) == 0) {
    *error = "no pseudo-terminals on this platform";
    return false;
  }
  line->relay = std::make_unique<wire::Relay>(wire::LineSpeed{baud, 10});
  if (tcp) {
    if (const kalvera::Result<void> started = line->relay->StartTcp(0, line->own.transport); !started) {
      *error = started.Error();
      return false;
    }
    line->transport = "tcp:127.0.0.1:" + std::to_string(line->relay->TcpPort()) + ":" + std::to_string(baud);
    return true;
  }
  transport::Transport far;
  std::string slave;
  if (!far.Open(line->own.transport)) {
    *error = far.Error();
    return false;
  }
  if (!line->relay->StartPty(&slave, std::move(far), error)) return false;
  line->transport = "serial:" + slave + ":" + std::to_string(baud) + ":8N1";
  return true;
}

}  // namespace bench
