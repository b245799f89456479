// The built driver module as the host and the kernel meet it in a benchmark: loaded by name
// (KALVERA.dll, libKALVERA.so natively), started with IniDriver on the calling thread over a
// block with instrument 1 in device slot 1, and reached through the events interface the kernel
// stand-in received with CreateDriver, as the kernel reaches it. The kernel stand-in answers at
// once and records nothing once the driver is started.
#pragma once
#include <string>

#include "DriverHost.h"
#include "kernel/events.h"

class StartedDriver {
 public:
  StartedDriver();
  ~StartedDriver();
  StartedDriver(const StartedDriver&) = delete;
  StartedDriver& operator=(const StartedDriver&) = delete;

  // Empty when the driver started; otherwise what went wrong.
  const std::string& Error() const { return error_; }
  IProtocolEvents& Events() const { return *events_; }
  DriverHost& Host() { return host_; }

 private:
  DriverHost host_;
  IProtocolEvents* events_ = nullptr;
  std::string error_;
};
