// One kernel driver instance: the channel that a driver's bridge creates for its event object
// and starts with the host's block. It keeps its own copy of the block and the events
// interface until it is stopped. Its run-time calls go to its role: scripted from creation,
// polling once Init started it on a channel a host defined.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Counted.h"
#include "DriverInstance.h"
#include "DriverRole.h"
#include "KernelHooks.h"
#include "kernel/kernel.h"

class TKernelDriver final : public Counted<IDriver>, public TDriverInstance {
 public:
  TKernelDriver(int32_t serial, IProtocolEvents* events, TKernelHooks& hooks);
  ~TKernelDriver() override;

  int32_t Serial() const override { return serial_; }
  IProtocolEvents* Events() const override { return events_; }
  const std::vector<uint8_t>& Block() const { return block_; }

  int32_t KSTDCALL Init(int32_t arg1, int32_t arg2, void* pdb, plat::Bstr* text) override;
  int32_t KSTDCALL InitEx(int32_t arg) override;
  int32_t KSTDCALL Reserved5() override { return 0; }
  int32_t KSTDCALL ReadData(int32_t arg1, int32_t arg2, plat::Bstr* text) override;
  int32_t KSTDCALL WriteData(int32_t arg1, int32_t arg2, plat::Bstr* text) override;
  int32_t KSTDCALL Stop() override;
  int32_t KSTDCALL GetStatus(plat::Bstr* text) override;
  int32_t KSTDCALL WriteLog(uint8_t flag, plat::Bstr* text) override;
  int32_t KSTDCALL Reserved11() override { return 0; }
  int32_t KSTDCALL Reserved12() override { return 0; }
  int32_t KSTDCALL Reserved13() override { return 0; }

  // Records the call with the hooks and stores the text they give into `text`, if any.
  int32_t Answer(KernelCall call, plat::Bstr* text);

 private:
  const int32_t serial_;
  IProtocolEvents* events_;
  TKernelHooks& hooks_;
  std::vector<uint8_t> block_;
  std::unique_ptr<TDriverRole> role_;
};
