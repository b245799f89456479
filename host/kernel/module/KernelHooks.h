// What the kernel's objects tell the outside about themselves: each call they receive, with
// the status and text it is to answer, and the birth and end of each object. The kernel's own
// work stays in its objects; a recorder or a scripted test sits behind these hooks.
#pragma once
#include <cstdint>
#include <string>

#include "DriverInstance.h"
#include "KernelControl.h"

class TKernelHooks {
 public:
  virtual ~TKernelHooks() = default;
  // The status the call answers (0 unless told otherwise) and, for slots with an out text,
  // the text it leaves there.
  virtual int32_t Answer(const KernelCall& call, std::u16string& text) = 0;
  virtual void KernelCreated() = 0;
  virtual void KernelDestroyed() = 0;
  virtual void DriverCreated(TDriverInstance* driver) = 0;
  virtual void DriverDestroyed(TDriverInstance* driver) = 0;
  // The instance polls a channel a host defined: from now on it is the channel's, not the
  // script's, and what was recorded of it is let go (a host may start channels without end).
  virtual void DriverBound(TDriverInstance* driver) = 0;
};
