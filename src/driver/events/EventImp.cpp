#include "events/EventImp.h"

#include "boundary/NeedObject.h"
#include "platform/codepage.h"
#include "platform/guarded.h"

TDrEvent::TDrEvent(TDriverBridge* bridge) : FBridge(bridge) { std::memset(&FPDB, 0, sizeof FPDB); }

TDrEvent::~TDrEvent() = default;

namespace {

// Runs one callback and turns its answer into a status: 0 for true, 1 for false. A failure
// inside the callback also answers 1, so that no exception reaches the kernel.
template <class Call>
int32_t Status(Call&& call) noexcept {
  return plat::Guarded<int32_t>(1, [&] { return call() ? 0 : 1; });
}

constexpr int32_t kEPointer = static_cast<int32_t>(0x80004003u);

// Frees what an out argument holds (releases the interface, frees the text, clears the
// variant) and leaves it empty before the virtual method fills it.
void FreeHeld(IInterface** obj) {
  if (IInterface* old = Need(obj)) old->Release();
  *obj = nullptr;
}
void FreeHeld(plat::Bstr* text) {
  plat::FreeBstr(Need(text));
  *text = nullptr;
}
void FreeHeld(plat::Variant* value) { plat::VariantClear(Need(value)); }

}  // namespace

int32_t TDrEvent::Callbacks::QueryInterface(const Guid& iid, void** obj) {
  if (!obj) return kEPointer;
  if (iid == kIidProtocolEvents) {
    *obj = static_cast<IProtocolEvents*>(this);
    return kSOk;
  }
  *obj = nullptr;
  return kENoInterface;
}

// The owner frees the event object; the kernel's counting does not keep it alive.
int32_t TDrEvent::Callbacks::AddRef() { return -1; }
int32_t TDrEvent::Callbacks::Release() { return -1; }

int32_t TDrEvent::Callbacks::BuildRequest(ITag* tag, ICommand* cmd, ICommandList* cmds, ITagMgr* tags) {
  return Status(
      [&] { return owner_.BuildRawRequest(tag, cmd, cmds, tags) || owner_.BuildRequest(tag, cmd, cmds, tags); });
}

int32_t TDrEvent::Callbacks::QueryExtension(IInterface** obj) {
  return Status([&] {
    FreeHeld(obj);
    return owner_.QueryExtension(obj);
  });
}

int32_t TDrEvent::Callbacks::AttachComm(IComm* comm) {
  return Status([&] { return owner_.AttachComm(comm); });
}

int32_t TDrEvent::Callbacks::AttachLogFile(ILogFile* logFile) {
  return Status([&] { return owner_.AttachLogFile(logFile); });
}

int32_t TDrEvent::Callbacks::ValidateTag(ITag* tag, plat::WordBool* accepted) {
  return Status([&] { return owner_.ValidateTag(tag, Need(accepted)); });
}

int32_t TDrEvent::Callbacks::Notify(IInterface* a, IInterface* b, int32_t code) {
  return Status([&] { return owner_.Notify(a, b, code); });
}

int32_t TDrEvent::Callbacks::QueryText(IInterface* a, IInterface* b, plat::Bstr* text, int32_t n) {
  return Status([&] {
    FreeHeld(text);
    return owner_.QueryText(a, b, text, n);
  });
}

int32_t TDrEvent::Callbacks::CheckResponse(plat::Bstr reply, ICommand* cmd, plat::WordBool* complete, int32_t reserved,
                                           plat::WordBool* corrupt) {
  return Status([&] { return owner_.CheckResponse(reply, cmd, Need(complete), reserved, Need(corrupt)); });
}

int32_t TDrEvent::Callbacks::DecodeResponse(plat::Bstr reply, ICommand* cmd) {
  return Status([&] { return owner_.DecodeResponse(reply, cmd); });
}

// The name is handed over only when the virtual method answered true.
int32_t TDrEvent::Callbacks::GetLogFileName(plat::Bstr* name) {
  return Status([&] {
    FreeHeld(name);
    std::string text;
    if (!owner_.GetLogFileName(text)) return false;
    *name = plat::AllocBstr(plat::AnsiToWide(text));
    return true;
  });
}

int32_t TDrEvent::Callbacks::GetOptions(plat::WordBool* option1, plat::WordBool* option2, plat::WordBool* option3) {
  return Status([&] { return owner_.GetOptions(Need(option1), Need(option2), Need(option3)); });
}

int32_t TDrEvent::Callbacks::GetInterval(int32_t* interval) {
  return Status([&] { return owner_.GetInterval(Need(interval)); });
}

int32_t TDrEvent::Callbacks::QueryNumber(int32_t x, int32_t* value) {
  return Status([&] { return owner_.QueryNumber(x, Need(value)); });
}

int32_t TDrEvent::Callbacks::QueryFlag(plat::WordBool* flag) {
  return Status([&] { return owner_.QueryFlag(Need(flag)); });
}

int32_t TDrEvent::Callbacks::NotifyObject(IInterface* obj) {
  return Status([&] { return owner_.NotifyObject(obj); });
}

int32_t TDrEvent::Callbacks::PrepareCommand(ICommand* cmd, IInterface* obj) {
  return Status([&] { return owner_.PrepareCommand(cmd, obj); });
}

int32_t TDrEvent::Callbacks::GetProperty(plat::Bstr name, plat::Variant* value) {
  return Status([&] {
    FreeHeld(value);
    return owner_.GetProperty(name, *value);
  });
}

// The value stays the caller's: the callback reads it and releases nothing.
int32_t TDrEvent::Callbacks::SetProperty(plat::Bstr name, plat::Variant value) {
  return Status([&] { return owner_.SetProperty(name, value); });
}
