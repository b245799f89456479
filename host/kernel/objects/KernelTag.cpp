/*
 * Exposes a kernel tag to the driver through one static table of slot functions, each of which
 * casts the interface pointer back to the tag and reads or sets one property. Texts and variants
 * cross the boundary as copies in both directions, so neither side depends on how long the other
 * keeps its own. The slots that copy them run guarded and fall back to an empty result or to no
 * change. Levels and device levels share one small store, defined at the end, that splits its
 * entries between an inline array and a vector.
 */
#include "KernelTag.h"

#include "platform/guarded.h"

namespace {

// The cast is unchecked, so self must be a KernelTag, as it is for calls made through this class's
// table.
KernelTag& Of(ITag* self) { return *static_cast<KernelTag*>(self); }

// Texts and variants handed out are fresh copies the caller releases; an allocation failure
// hands out an empty one rather than letting an exception leave the slot.
void KSTDCALL GetAddressSlot(plat::Bstr* result, ITag* self) {
  *result = plat::Guarded<plat::Bstr>(nullptr, [&] { return plat::AllocBstr(Of(self).Address()); });
}
void KSTDCALL SetLevelSlot(ITag* self, int32_t index, int32_t value) { Of(self).SetLevel(index, value); }
int32_t KSTDCALL GetLevelSlot(ITag* self, int32_t index) { return Of(self).Level(index); }
void KSTDCALL SetDeviceLevelSlot(ITag* self, int32_t index, int32_t value) { Of(self).SetDeviceLevel(index, value); }
int32_t KSTDCALL GetDeviceLevelSlot(ITag* self, int32_t index) { return Of(self).DeviceLevel(index); }
void KSTDCALL SetValueSlot(ITag* self, plat::Variant value) {
  // The copy is made before SetValue runs, so if copying fails the tag keeps both its old value
  // and the old time stamp.
  plat::Guarded([&] { Of(self).SetValue(plat::OwnedVariant::CopyOf(value)); });
}
void CopyOut(plat::Variant* result, const plat::OwnedVariant& value) {
  // The result is initialised first because the caller may pass raw storage, and a copy must not
  // start from whatever it holds.
  plat::VariantInit(*result);
  const bool copied = plat::Guarded(false, [&] {
    plat::VariantCopy(*result, value.Get());
    return true;
  });
  // A failed copy may have left the result half written, so it is made empty again before the
  // caller sees it.
  if (!copied) plat::VariantInit(*result);
}
void KSTDCALL GetValueSlot(plat::Variant* result, ITag* self) { CopyOut(result, Of(self).Value()); }
void KSTDCALL SetRegisterNameSlot(ITag* self, plat::Bstr name) {
  plat::Guarded([&] { Of(self).SetRegisterName(plat::BstrView(name)); });
}
void KSTDCALL GetRegisterNameSlot(plat::Bstr* result, ITag* self) {
  *result = plat::Guarded<plat::Bstr>(nullptr, [&] { return plat::AllocBstr(Of(self).RegisterName()); });
}
void KSTDCALL SetRegisterTypeSlot(ITag* self, int32_t type) { Of(self).SetRegisterType(type); }
int32_t KSTDCALL GetRegisterTypeSlot(ITag* self) { return Of(self).RegisterType(); }
void KSTDCALL SetDeviceIndexSlot(ITag* self, int32_t index) { Of(self).SetDeviceIndex(index); }
int32_t KSTDCALL GetDeviceIndexSlot(ITag* self) { return Of(self).DeviceIndex(); }
void KSTDCALL SetDeviceTypeSlot(ITag* self, int32_t type) { Of(self).SetDeviceType(type); }
int32_t KSTDCALL GetDeviceTypeSlot(ITag* self) { return Of(self).DeviceType(); }
void KSTDCALL SetDataTypeSlot(ITag* self, int32_t type) { Of(self).SetDataType(type); }
// The table offers the pending write value for reading only; it is set on the kernel side through
// SetWriteValue.
void KSTDCALL GetWriteValueSlot(plat::Variant* result, ITag* self) { CopyOut(result, Of(self).WriteValue()); }
void KSTDCALL SetRawSlot(ITag* self, int32_t flag) { Of(self).SetRaw(flag != 0); }
// A flag the driver never set reads as 0 here, the same as false; only Raw() on the class tells
// the two apart.
int16_t KSTDCALL IsRawSlot(ITag* self) { return Of(self).Raw().value_or(false) ? -1 : 0; }
void KSTDCALL SetTypeFlagSlot(ITag* self, int32_t flag) { Of(self).SetTypeFlag(flag != 0); }
int32_t KSTDCALL IsBitTagSlot(ITag* self) { return Of(self).BitTag(); }

}  // namespace

const ITagVtbl& KernelTag::Table() {
  // Built once, on first use, and shared by all tags. Slots without a function of their own get
  // the stub rather than staying null, so a call to one of them does not jump to address zero.
  static const ITagVtbl table = [] {
    ITagVtbl t{};
    FillUnknown(t);
    t.GetAddress = &GetAddressSlot;
    t.Slot4 = &ReservedSlot;
    t.SetLevel = &SetLevelSlot;
    t.GetLevel = &GetLevelSlot;
    t.SetDeviceLevel = &SetDeviceLevelSlot;
    t.GetDeviceLevel = &GetDeviceLevelSlot;
    t.SetValue = &SetValueSlot;
    t.GetValue = &GetValueSlot;
    t.SetRegisterName = &SetRegisterNameSlot;
    t.GetRegisterName = &GetRegisterNameSlot;
    t.SetRegisterType = &SetRegisterTypeSlot;
    t.GetRegisterType = &GetRegisterTypeSlot;
    t.SetDeviceIndex = &SetDeviceIndexSlot;
    t.GetDeviceIndex = &GetDeviceIndexSlot;
    t.SetDeviceType = &SetDeviceTypeSlot;
    t.GetDeviceType = &GetDeviceTypeSlot;
    t.Slot19 = &ReservedSlot;
    t.SetDataType = &SetDataTypeSlot;
    t.Slot21 = t.Slot22 = &ReservedSlot;
    t.GetWriteValue = &GetWriteValueSlot;
    t.Slot24 = t.Slot25 = t.Slot26 = &ReservedSlot;
    t.SetRaw = &SetRawSlot;
    t.IsRaw = &IsRawSlot;
    t.SetTypeFlag = &SetTypeFlagSlot;
    t.Slot30 = &ReservedSlot;
    t.IsBitTag = &IsBitTagSlot;
    t.Slot32 = t.Slot33 = t.Slot34 = t.Slot35 = t.Slot36 = t.Slot37 = &ReservedSlot;
    return t;
  }();
  return table;
}

KernelTag::KernelTag() { vtbl = &Table(); }

IntfPtr<KernelTag> KernelTag::Create(std::u16string_view address) {
  IntfPtr<KernelTag> tag = Make(new KernelTag);
  tag->SetAddress(address);
  return tag;
}

// Indexes 0 to 3 read the inline array and higher ones the vector at index - 4, so index 6 reads
// more_[2]. A negative index, or one beyond what the vector holds, reads -1, just like a level
// never set.
int32_t KernelTag::Levels::Get(int32_t index) const {
  if (index < 0) return -1;
  if (index < kInline) return inline_[index];
  const auto rest = static_cast<size_t>(index - kInline);
  return rest < more_.size() ? more_[rest] : -1;
}

void KernelTag::Levels::Set(int32_t index, int32_t value) {
  // The upper bound keeps a stray large index from growing the vector without limit: at most 256 -
  // 4 = 252 entries are held there.
  if (index < 0 || index >= kMaxLevels) return;
  if (index < kInline) {
    inline_[index] = value;
    return;
  }
  const auto rest = static_cast<size_t>(index - kInline);
  // The gap is filled with -1 so that skipped levels still read as unset: setting index 6 first
  // grows the vector to 3 entries, and indexes 4 and 5 read -1. It never shrinks, so a lower index
  // set later keeps the higher ones.
  if (rest >= more_.size()) more_.resize(rest + 1, -1);
  more_[rest] = value;
}
