// The comparison: libmodbus reading one holding register per transaction from its own server
// in the same process, over loopback TCP and over a pseudo-terminal (RTU). Durations in
// seconds.
#pragma once
#include <cstdint>
#include <string>

namespace bench {

struct PeerRate {
  bool measured = false;
  std::string why;  // when not measured
  uint64_t transactions = 0;
  double seconds = 0;
};

PeerRate ModbusTcpRate(double seconds);
PeerRate ModbusRtuPtyRate(double seconds);

}  // namespace bench
