/*
 * Connects one kernel driver instance to the host. IniDriver fills the event object with the
 * host's block, has the kernel create a driver bound to that object's events, and initialises it;
 * later calls go to the instance in FDriver, whose reply text is converted for the host. SetKernel
 * must come before IniDriver, and IniDriver before the calls that need a driver.
 */
#include "exports/DriverBridge.h"

#include "config/SysTexts.h"
#include "config/oemDefin.h"
#include "platform/codepage.h"
#include "protocol/BaseFunc.h"

void HandTextToHost(const plat::WideString& text, char** target) {
  if (!target) return;
  *target = NewHostString(plat::WideToAnsi(text.View()));
}

// FName is declared after FEvent, so it is not yet constructed when the event object receives this
// pointer.
TDriverBridge::TDriverBridge() : FEvent(std::make_unique<TMyEvent>(this)) {}

// The event object goes first; the kernel is expected not to call it once the driver stopped.
TDriverBridge::~TDriverBridge() {
  FEvent->Detach();
  FEvent.reset();
  FDriver.Reset();
  FKernel.Reset();
}

bool TDriverBridge::IniDriver(int32_t arg1, int32_t arg2, void* pdb, char** message) {
  if (!FKernel) {
    if (message) *message = NewHostString(SysText::KernelMissing);
    return false;
  }
  auto* block = static_cast<PDB*>(pdb);
  if (!block) return false;
  CheckDeviceTypes(block);
  // Filled only after CheckDeviceTypes has run on the host's block; Init below still gets the
  // host's own pointer.
  FEvent->Block() = *block;
  IntfPtr<IProtocolEvents> events;
  FEvent->Events()->QueryInterface(kIidProtocolEvents, reinterpret_cast<void**>(events.Out()));
  // The previous driver instance, if any, is dropped without being stopped.
  FDriver.Reset();
  if (FKernel->CreateDriver(events.Get(), FDriver.Out()) != 0) return false;
  plat::WideString text;
  const bool started = FDriver->Init(arg1, arg2, pdb, text.Out()) == 0;
  // The text is handed over whether or not Init succeeded. A failed Init also leaves FDriver set,
  // so StopDriver still reaches that instance.
  HandTextToHost(text, message);
  return started;
}

bool TDriverBridge::IniDriverEx(int32_t arg) {
  if (!FDriver) return false;
  return FDriver->InitEx(arg) == 0;
}

// Answered from the event object, so it needs no driver; the value is narrowed to 16 bits.
int16_t TDriverBridge::DetectScanTime() const { return static_cast<int16_t>(FEvent->MinScanTime()); }

bool TDriverBridge::OnDataRead(int32_t arg1, int32_t arg2, char** text) {
  if (!FDriver) return false;
  plat::WideString reply;
  const bool ok = FDriver->ReadData(arg1, arg2, reply.Out()) == 0;
  HandTextToHost(reply, text);
  return ok;
}

bool TDriverBridge::OnDataWrite(int32_t arg1, int32_t arg2, char** text) {
  if (!FDriver) return false;
  plat::WideString reply;
  const bool ok = FDriver->WriteData(arg1, arg2, reply.Out()) == 0;
  HandTextToHost(reply, text);
  return ok;
}

bool TDriverBridge::GetDeviceStatus(char** text) {
  if (!FDriver) return false;
  plat::WideString reply;
  const bool ok = FDriver->GetStatus(reply.Out()) == 0;
  HandTextToHost(reply, text);
  return ok;
}

void TDriverBridge::WriteLog(uint8_t flag, char** text) {
  if (!FDriver) return;
  plat::WideString reply;
  FDriver->WriteLog(flag, reply.Out());
  HandTextToHost(reply, text);
}

// Stopping keeps the instance; the next IniDriver or the destructor releases it.
int32_t TDriverBridge::StopDriver() { return FDriver ? FDriver->Stop() : 0; }
