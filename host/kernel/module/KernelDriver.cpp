#include "KernelDriver.h"

#include "ChannelBinding.h"
#include "HostBlock.h"
#include "ScriptedDriver.h"

TKernelDriver::TKernelDriver(int32_t serial, IProtocolEvents* events, TKernelHooks& hooks)
    : Counted<IDriver>(kIidDriver),
      serial_(serial),
      events_(events),
      hooks_(hooks),
      role_(std::make_unique<TScriptedDriver>(*this)) {
  hooks_.DriverCreated(this);
}

TKernelDriver::~TKernelDriver() {
  role_.reset();
  hooks_.DriverDestroyed(this);
}

int32_t TKernelDriver::Answer(KernelCall call, plat::Bstr* text) {
  call.driver = serial_;
  std::u16string answer;
  const int32_t status = hooks_.Answer(call, answer);
  if (text) *text = plat::AllocBstr(answer);
  return status;
}

// An Init that names a channel a host defined starts it; the instance polls it from then on
// when it started, and stays scripted when it did not.
int32_t KSTDCALL TKernelDriver::Init(int32_t arg1, int32_t arg2, void* pdb, plat::Bstr* text) {
  if (pdb) {
    const auto* bytes = static_cast<const uint8_t*>(pdb);
    block_.assign(bytes, bytes + hostblock::kBlockSize);
  }
  if (!TChannelBinding::Names(arg1)) return Answer({kSlotInit, 0, arg1, arg2, 0, events_, pdb}, text);
  hooks_.DriverBound(this);
  auto polling = std::make_unique<TChannelBinding>();
  const int32_t status = polling->Start(arg1, events_, text);
  if (status == 0) role_ = std::move(polling);
  return status;
}

int32_t KSTDCALL TKernelDriver::InitEx(int32_t arg) {
  return Answer({kSlotInitEx, 0, arg, 0, 0, events_, nullptr}, nullptr);
}

int32_t KSTDCALL TKernelDriver::ReadData(int32_t arg1, int32_t arg2, plat::Bstr* text) {
  return role_->ReadData(arg1, arg2, text);
}

int32_t KSTDCALL TKernelDriver::WriteData(int32_t arg1, int32_t arg2, plat::Bstr* text) {
  return role_->WriteData(arg1, arg2, text);
}

// After Stop the instance no longer calls its event object, which its bridge frees next.
int32_t KSTDCALL TKernelDriver::Stop() {
  const int32_t status = role_->Stop();
  events_ = nullptr;
  return status;
}

int32_t KSTDCALL TKernelDriver::GetStatus(plat::Bstr* text) { return role_->GetStatus(text); }

int32_t KSTDCALL TKernelDriver::WriteLog(uint8_t flag, plat::Bstr* text) {
  return Answer({kSlotWriteLog, 0, flag, 0, 0, events_, nullptr}, text);
}
