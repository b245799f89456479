// The module's entries: GetKernel, which the driver calls, and GetKernelControl, which only
// tests call.
#include <cstdint>

#include "Kernel.h"
#include "TestControl.h"
#include "platform/callconv.h"

namespace {
TTestControl& Control() {
  static TTestControl control;
  return control;
}
}  // namespace

KEXPORT uint8_t KSTDCALL GetKernel(IKernel** kernel) {
  const int32_t mode = Control().EntryMode();
  if (mode == kEntryNoReference) return 0;
  if (mode == kEntryRefuses) return 1;
  if (kernel) *kernel = new TKernel(Control());
  return 1;
}

KEXPORT IKernelControl* GetKernelControl() { return &Control(); }
