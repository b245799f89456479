/*
 * Answers both rate calls at once with the reason why no libmodbus measurement exists on Windows.
 */
#include "ModbusPeer.h"

namespace bench {

namespace {

PeerRate Unavailable() {
  PeerRate rate;
  rate.why = "libmodbus is not part of the win32 build";
  return rate;
}

}  // namespace

PeerRate ModbusTcpRate(double) { return Unavailable(); }
PeerRate ModbusRtuPtyRate(double) { return Unavailable(); }

}  // namespace bench
