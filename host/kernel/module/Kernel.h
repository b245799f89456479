// The kernel's factory: creates one driver instance per event object that asks for one.
#pragma once
#include <atomic>
#include <cstdint>

#include "Counted.h"
#include "KernelHooks.h"
#include "kernel/kernel.h"

class TKernel final : public Counted<IKernel> {
 public:
  explicit TKernel(TKernelHooks& hooks);
  ~TKernel() override;

  int32_t KSTDCALL CreateDriver(IProtocolEvents* events, IDriver** driver) override;

 private:
  TKernelHooks& hooks_;
};
