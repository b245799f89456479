/*
 * Puts a kernel command behind a table of plain functions that the driver calls. Each slot
 * function casts the interface pointer back to the command and forwards to its method, turning C++
 * results into the interface's number forms and keeping exceptions from the guarded calls inside.
 * The address of the one shared table also serves as the type mark by which From recognises these
 * objects. Merging rests on that: the default rule needs the peer's own fields, so it declines a
 * command it cannot recognise.
 */
#include "KernelCommand.h"

#include "ProtocolFacts.h"
#include "platform/guarded.h"

namespace {

// Unchecked cast: self must be a KernelCommand, which holds when the call came through this
// class's table. A command of unknown origin goes through From instead.
KernelCommand& Of(ICommand* self) { return *static_cast<KernelCommand*>(self); }

int32_t KSTDCALL GetTagCountSlot(ICommand* self) { return Of(self).TagCount(); }
void KSTDCALL AddTagSlot(ICommand* self, ITag* tag) {
  plat::Guarded([&] {
    if (tag) Of(self).AddTag(tag);
  });
}
void KSTDCALL GetTagSlot(ITag** result, ICommand* self, int32_t index) {
  ITag* tag = Of(self).Tag(index);
  // The list keeps its own reference, so the one added here belongs to the caller, who must
  // release it. An index outside the list yields null.
  if (tag) tag->AddRef();
  *result = tag;
}
void KSTDCALL SetKindSlot(ICommand* self, int32_t kind) { Of(self).SetKind(kind); }
void KSTDCALL SetRequestSlot(ICommand* self, int32_t index, plat::Bstr text) {
  plat::Guarded([&] { Of(self).SetRequest(index, plat::BstrView(text)); });
}
void KSTDCALL SetNewSlot(ICommand* self, int32_t flag) { Of(self).SetNew(flag != 0); }
void KSTDCALL SetTimeoutSlot(ICommand* self, int32_t milliseconds) { Of(self).SetTimeout(milliseconds); }
// True is -1 and false 0 in the 16-bit flag slots, whereas CanMerge below answers 1 or 0 in a
// byte.
int16_t KSTDCALL IsWriteSlot(ICommand* self) { return Of(self).IsWrite() ? -1 : 0; }
int32_t KSTDCALL GetBlockStartSlot(ICommand* self) { return Of(self).BlockStart(); }
int32_t KSTDCALL GetBlockEndSlot(ICommand* self) { return Of(self).BlockEnd(); }
uint8_t KSTDCALL CanMergeSlot(ICommand* self, ICommand* other) {
  // The rule is settable and may throw; the call then answers 0, so the two commands stay
  // separate.
  return plat::Guarded<uint8_t>(0, [&] { return Of(self).CanMerge(other) ? 1 : 0; });
}
void KSTDCALL SetRetryCountSlot(ICommand* self, int32_t count) { Of(self).SetRetryCount(count); }
void KSTDCALL SetRawSlot(ICommand* self, int32_t flag) { Of(self).SetRaw(flag != 0); }
int16_t KSTDCALL IsBlockSlot(ICommand* self) { return Of(self).IsBlock() ? -1 : 0; }

}  // namespace

const ICommandVtbl& KernelCommand::Table() {
  static const ICommandVtbl table = [] {
    ICommandVtbl t{};
    FillUnknown(t);
    t.Slot3 = &ReservedSlot;
    t.GetTagCount = &GetTagCountSlot;
    t.AddTag = &AddTagSlot;
    t.GetTag = &GetTagSlot;
    t.SetKind = &SetKindSlot;
    t.Slot8 = t.Slot9 = t.Slot10 = &ReservedSlot;
    t.SetRequest = &SetRequestSlot;
    t.Slot12 = &ReservedSlot;
    t.SetNew = &SetNewSlot;
    t.Slot14 = &ReservedSlot;
    t.SetTimeout = &SetTimeoutSlot;
    t.Slot16 = &ReservedSlot;
    t.IsWrite = &IsWriteSlot;
    t.GetBlockStart = &GetBlockStartSlot;
    t.GetBlockEnd = &GetBlockEndSlot;
    t.CanMerge = &CanMergeSlot;
    t.SetRetryCount = &SetRetryCountSlot;
    t.Slot22 = t.Slot23 = t.Slot24 = &ReservedSlot;
    t.SetRaw = &SetRawSlot;
    t.Slot26 = &ReservedSlot;
    t.IsBlock = &IsBlockSlot;
    t.Slot28 = t.Slot29 = t.Slot30 = t.Slot31 = t.Slot32 = t.Slot33 = &ReservedSlot;
    return t;
  }();
  return table;
}

KernelCommand::KernelCommand(bool write) : write_(write) { vtbl = &Table(); }

IntfPtr<KernelCommand> KernelCommand::Create(bool write) { return Make(new KernelCommand(write)); }

KernelCommand* KernelCommand::From(ICommand* command) {
  // Comparing table addresses works because all KernelCommand objects point to the same static
  // table. The comparison must come before the cast, since another implementation of ICommand has
  // a different layout.
  return command && command->vtbl == &Table() ? static_cast<KernelCommand*>(command) : nullptr;
}

bool KernelCommand::DefaultMergeRule(KernelCommand& self, ICommand* other) {
  const KernelCommand* peer = From(other);
  if (!peer || self.IsWrite() || peer->IsWrite()) return false;
  const std::u16string* mine = self.FindRequest(0);
  const std::u16string* theirs = peer->FindRequest(0);
  // A command without request text 0 takes nothing, not even a live-value read. A text that was
  // set but is empty still counts and can match another empty one.
  if (!mine) return false;
  if (theirs && *mine == *theirs) return true;
  // A read of live values rides once, on the first command asked that reads its device; the
  // driver marks a command that already rides as not new.
  return peer->IsNew() && peer->ReadsOnlyLiveValues() && SameDevice(self, *peer);
}

bool KernelCommand::SameDevice(const KernelCommand& a, const KernelCommand& b) {
  // Only the first tag of each command is compared, so the answer stands for the whole command
  // only if its tags share one device. A command without tags matches nothing.
  ITag* first = a.Tag(0);
  ITag* second = b.Tag(0);
  return first && second && first->GetDeviceIndex() == second->GetDeviceIndex() &&
         first->GetDeviceLevel(0) == second->GetDeviceLevel(0);
}

bool KernelCommand::ReadsOnlyLiveValues() const {
  // Without the empty test the loop would find no objection and pass a command that has no tags.
  if (IsWrite() || tags_.empty()) return false;
  for (const IntfPtr<ITag>& tag : tags_) {
    if (!protocol_facts::ReadsOnlyLiveValues(*tag.Get())) return false;
  }
  return true;
}

ITag* KernelCommand::Tag(int32_t index) const {
  if (index < 0 || index >= TagCount()) return nullptr;
  return tags_[static_cast<size_t>(index)].Get();
}

// Returns a pointer so that callers can tell a text never set (null) from one set to empty;
// Request folds both into an empty string.
const std::u16string* KernelCommand::FindRequest(int32_t index) const {
  auto it = requests_.find(index);
  return it == requests_.end() ? nullptr : &it->second;
}

std::u16string KernelCommand::Request(int32_t index) const {
  const std::u16string* text = FindRequest(index);
  return text ? *text : std::u16string();
}
