// What the kernel's hooks know of a driver instance: the serial number it is recorded under and
// the event object it calls. The test control keeps the live instances through this alone, so
// that it needs nothing of the instance's own class.
#pragma once
#include <cstdint>

#include "kernel/events.h"

class TDriverInstance {
 public:
  virtual int32_t Serial() const = 0;
  // The event object this instance calls; null once stopped.
  virtual IProtocolEvents* Events() const = 0;

 protected:
  ~TDriverInstance() = default;
};
