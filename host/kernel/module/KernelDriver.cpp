#include "KernelDriver.h"

#include "HostBlock.h"

TKernelDriver::TKernelDriver(int32_t serial, IProtocolEvents* events, TKernelHooks& hooks)
    : Counted<IDriver>(kIidDriver), serial_(serial), events_(events), hooks_(hooks) {
  hooks_.DriverCreated(this);
}

TKernelDriver::~TKernelDriver() {
  channel_.Stop();
  hooks_.DriverDestroyed(this);
}

int32_t TKernelDriver::Answer(KernelCall call, plat::Bstr* text) {
  call.driver = serial_;
  std::u16string answer;
  const int32_t status = hooks_.Answer(call, answer);
  if (text) *text = plat::AllocBstr(answer);
  return status;
}

int32_t KSTDCALL TKernelDriver::Init(int32_t arg1, int32_t arg2, void* pdb, plat::Bstr* text) {
  if (pdb) {
    const auto* bytes = static_cast<const uint8_t*>(pdb);
    block_.assign(bytes, bytes + hostblock::kBlockSize);
  }
  if (TChannelBinding::Names(arg1)) {
    hooks_.DriverBound(this);
    return channel_.Start(arg1, events_, text);
  }
  return Answer({kSlotInit, 0, arg1, arg2, 0, events_, pdb}, text);
}

int32_t KSTDCALL TKernelDriver::InitEx(int32_t arg) { return Answer({kSlotInitEx, 0, arg, 0, 0, events_, nullptr}, nullptr); }

int32_t KSTDCALL TKernelDriver::ReadData(int32_t arg1, int32_t arg2, plat::Bstr* text) {
  if (channel_) return channel_.ReadData(arg1, arg2, text);
  return Answer({kSlotReadData, 0, arg1, arg2, 0, events_, nullptr}, text);
}

int32_t KSTDCALL TKernelDriver::WriteData(int32_t arg1, int32_t arg2, plat::Bstr* text) {
  if (channel_) return channel_.WriteData(arg1, arg2, text);
  return Answer({kSlotWriteData, 0, arg1, arg2, 0, events_, nullptr}, text);
}

// After Stop the instance no longer calls its event object, which its bridge frees next.
int32_t KSTDCALL TKernelDriver::Stop() {
  if (channel_) {
    channel_.Stop();
    events_ = nullptr;
    return 0;
  }
  const int32_t status = Answer({kSlotStop, 0, 0, 0, 0, events_, nullptr}, nullptr);
  events_ = nullptr;
  return status;
}

int32_t KSTDCALL TKernelDriver::GetStatus(plat::Bstr* text) {
  if (channel_) return channel_.GetStatus(text);
  return Answer({kSlotGetStatus, 0, 0, 0, 0, events_, nullptr}, text);
}

int32_t KSTDCALL TKernelDriver::WriteLog(uint8_t flag, plat::Bstr* text) {
  return Answer({kSlotWriteLog, 0, flag, 0, 0, events_, nullptr}, text);
}
