// The driver as a host and a kernel meet it inside one fuzz program: the host's exports are
// called directly, the kernel stand-in is the module the driver loads by name (kept loaded
// for the program's life), and the event object is reached through the events interface the
// kernel received with CreateDriver, as the kernel reaches it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "KernelControl.h"
#include "kernel/events.h"

class HostedDriver {
 public:
  // The kernel stand-in with its normal answers; ends the program when it cannot be loaded.
  HostedDriver();
  // Stops the calling thread's driver and frees the texts the host was handed.
  ~HostedDriver();
  HostedDriver(const HostedDriver&) = delete;
  HostedDriver& operator=(const HostedDriver&) = delete;

  IKernelControl& Kernel() { return *kernel_; }
  // A block with the driver's defaults, as FullPDB writes it.
  static std::vector<uint8_t> DefaultBlock();

  // IniDriver over the host's `block`; its result. The message handed over is kept in
  // Message() and freed with the host's memory manager.
  uint8_t Start(std::vector<uint8_t>& block, int32_t arg1 = 0, int32_t arg2 = 0);
  const std::string& Message() const { return message_; }
  // The events interface of the driver instance the last start created; null when it created
  // none.
  IProtocolEvents* Events() const { return events_; }

 private:
  IKernelControl* kernel_ = nullptr;
  IProtocolEvents* events_ = nullptr;
  std::string message_;
};
