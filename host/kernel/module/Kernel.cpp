#include "Kernel.h"

#include "KernelDriver.h"

namespace {
// Serial numbers of driver instances across all kernels of the process, from 1.
std::atomic<int32_t> lastSerial{0};
}  // namespace

TKernel::TKernel(TKernelHooks& hooks) : Counted<IKernel>(kIidKernel), hooks_(hooks) { hooks_.KernelCreated(); }

TKernel::~TKernel() { hooks_.KernelDestroyed(); }

int32_t KSTDCALL TKernel::CreateDriver(IProtocolEvents* events, IDriver** driver) {
  const int32_t serial = ++lastSerial;
  std::u16string unused;
  const int32_t status = hooks_.Answer({kSlotCreateDriver, serial, 0, 0, 0, events, nullptr}, unused);
  if (status != 0 || !driver) return status;
  *driver = new TKernelDriver(serial, events, hooks_);
  return 0;
}
