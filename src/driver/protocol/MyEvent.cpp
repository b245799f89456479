// The request side of the instrument protocol: read and write frames, reads riding on commands
// the kernel already holds, the kernel's port, and the object's lifetime.
#include "protocol/MyEvent.h"

#include <cmath>

#include "boundary/NeedObject.h"
#include "config/ConstDef.h"
#include "protocol/BusFrame.h"

namespace {

class WriteValueError : public std::range_error {
 public:
  WriteValueError() : std::range_error("the write value does not fit 64 bits") {}
};

// The request's digits in a text the kernel keeps; the command is new until a listed one takes
// its tag.
void SetFrame(ICommand& cmd, const bus::Request& request) {
  char16_t digits[bus::kRequestDigits];
  bus::RequestText(request, digits);
  cmd.SetRequest(0, plat::WideString(std::u16string_view(digits, bus::kRequestDigits)).Get());
  cmd.SetNew(true);
}

}  // namespace

// The write value rounded half to even; its low 16 bits are those of the rounded value, and a
// negative value reads as its 16-bit two's-complement pattern.
int32_t TMyEvent::WritePattern(ITag& tag) {
  const double real = plat::VariantToDouble(tag.GetWriteValue().Get());
  const double rounded = std::nearbyint(real);
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) throw WriteValueError();
  const auto whole = static_cast<int64_t>(rounded);
  auto pattern = static_cast<uint32_t>(static_cast<uint64_t>(whole));
  if (whole < 0) pattern += 65536u;
  return static_cast<int32_t>(pattern);
}

TMyEvent::~TMyEvent() {
  FComm.Reset();
  FTagMgr.Reset();
}

// Only parameters can be set: every other register has parameter code 0, so its write would set
// the instrument's set point. Such a write, and a write value that has no number or none that
// fits 64 bits, leave the command without a request and the build unanswered.
bool TMyEvent::BuildRequest(ITag* tag, ICommand* cmd, ICommandList* cmds, ITagMgr* tags) {
  TDrEvent::BuildRequest(tag, cmd, cmds, tags);
  try {
    if (Need(cmd).IsWrite()) {
      if (Need(tag).GetRegisterType() != RegPARM) return false;
      BuildWriteRequest(tag, cmd);
    } else {
      BuildReadRequest(tag, cmd, cmds);
    }
  } catch (const plat::VariantError&) {
    return false;
  } catch (const WriteValueError&) {
    return false;
  }
  if (!FTagMgr) FTagMgr = IntfPtr<ITagMgr>(tags);
  return true;
}

// The instrument address is whatever number the slot's address text held; only the low 8 bits
// of the address byte count.
void TMyEvent::BuildReadRequest(ITag* tag, ICommand* cmd, ICommandList* cmds) {
  ITag& item = Need(tag);
  const int32_t instrument = item.GetDeviceLevel(0);
  SetFrame(Need(cmd), bus::ReadRequest(instrument, item.GetLevel(0)));
  MergeRequest(tag, cmd, cmds);
}

void TMyEvent::BuildWriteRequest(ITag* tag, ICommand* cmd) {
  ITag& item = Need(tag);
  const int32_t value = WritePattern(item);
  const int32_t instrument = item.GetDeviceLevel(0);
  SetFrame(Need(cmd), bus::WriteRequest(instrument, item.GetLevel(0), value));
}

// Every listed command is asked; each that accepts takes the tag, and the new command is then
// no longer new. No list means no commands.
void TMyEvent::MergeRequest(ITag* tag, ICommand* cmd, ICommandList* cmds) {
  if (!cmds) return;
  const int32_t count = cmds->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    IntfPtr<ICommand> item = cmds->GetItem(i);
    if (Need(item).CanMerge(cmd)) {
      item->AddTag(tag);
      cmd->SetNew(false);
    }
  }
}

bool TMyEvent::AttachComm(IComm* comm) {
  FComm = IntfPtr<IComm>(&Need(comm));
  comm->SetPortOption(PortOptionDefault);
  return true;
}

// A request names exactly one parameter code: the block is evaluated and the command kept.
void TMyEvent::PlanBlock(ITag* tag, ICommand* cmd, IInterface* obj) {
  BlockStart(tag, cmd, obj);
  BlockEnd(tag, cmd, obj);
  BlockLength(tag, cmd, obj);
}

void TMyEvent::Detach() {
  FComm.Reset();
  TDrEvent::Detach();
}
