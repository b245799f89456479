/*
 * Fills two static function tables by hand, one for tags and one for tag lists, and the
 * constructors point each object's interface base at its table. A call through the interface lands
 * in a free function here, which casts the interface pointer back to the lean object where it
 * needs its fields. Slots not assigned below stay null, so calling one has undefined behaviour.
 */
#include "LeanObjects.h"

namespace {

template <class Iface>
int32_t KSTDCALL QueryInterfaceSlot(Iface*, const Guid*, void** obj) {
  if (obj) *obj = nullptr;
  return kENoInterface;
}
template <class Iface>
int32_t KSTDCALL CountNothingSlot(Iface*) {
  // AddRef and Release share this constant, so no call through the interface ever frees an object.
  return 1;
}

LeanTag& Of(ITag* self) { return *static_cast<LeanTag*>(self); }

int32_t KSTDCALL GetLevelSlot(ITag*, int32_t) { return -1; }
int32_t KSTDCALL GetDeviceLevelSlot(ITag* self, int32_t index) { return index == 0 ? Of(self).instrument : -1; }
void KSTDCALL SetValueSlot(ITag* self, plat::Variant value) { plat::VariantCopy(Of(self).value.Get(), value); }
// The result pointer comes before the object, as in GetItemSlot; the parameter order must match
// the table's slot type.
void KSTDCALL GetValueSlot(plat::Variant* result, ITag* self) {
  plat::VariantInit(*result);
  plat::VariantCopy(*result, Of(self).value.Get());
}
int32_t KSTDCALL GetRegisterTypeSlot(ITag* self) { return Of(self).registerType; }
int32_t KSTDCALL IsBitTagSlot(ITag*) { return 0; }

const ITagVtbl& TagTable() {
  static const ITagVtbl table = [] {
    ITagVtbl t{};
    t.QueryInterface = &QueryInterfaceSlot<ITag>;
    t.AddRef = t.Release = &CountNothingSlot<ITag>;
    t.GetLevel = &GetLevelSlot;
    t.GetDeviceLevel = &GetDeviceLevelSlot;
    t.SetValue = &SetValueSlot;
    t.GetValue = &GetValueSlot;
    t.GetRegisterType = &GetRegisterTypeSlot;
    t.IsBitTag = &IsBitTagSlot;
    return t;
  }();
  return table;
}

// The cast holds only because ListTable is installed by LeanTagList alone.
LeanTagList& Of(ITagMgr* self) { return *static_cast<LeanTagList*>(self); }

int32_t KSTDCALL GetCountSlot(ITagMgr* self) { return Of(self).Count(); }
void KSTDCALL GetItemSlot(ITag** result, ITagMgr* self, int32_t index) { *result = Of(self).Item(index); }

const ITagMgrVtbl& ListTable() {
  static const ITagMgrVtbl table = [] {
    ITagMgrVtbl t{};
    t.QueryInterface = &QueryInterfaceSlot<ITagMgr>;
    t.AddRef = t.Release = &CountNothingSlot<ITagMgr>;
    t.GetCount = &GetCountSlot;
    t.GetItem = &GetItemSlot;
    return t;
  }();
  return table;
}

}  // namespace

LeanTag::LeanTag(int32_t instrument, int32_t registerType)
    : ITag{&TagTable()}, instrument(instrument), registerType(registerType), value(plat::OwnedVariant::Int32(0)) {}

LeanTagList::LeanTagList() : ITagMgr{&ListTable()} {}

LeanTag* LeanTagList::Item(int32_t index) const {
  // Testing for a negative index first keeps -1 from becoming a huge size_t.
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : nullptr;
}
