// A kernel's list of objects that it hands to the driver behind an interface: the command list
// and the tag list are both one. Derived is the concrete list, Iface and Vtbl its interface
// and table, Out the interface its items are handed out as and Held what the list keeps. The
// list may show only a part of its items for a while (the tags one reply serves).
#pragma once
#include <cstdint>
#include <vector>

#include "KernelObject.h"
#include "platform/callconv.h"

template <class Derived, class Iface, class Vtbl, class Out, class Held>
class KernelList : public KernelObject<Derived, Iface> {
 public:
  using Items = std::vector<IntfPtr<Held>>;

  int32_t Count() const { return static_cast<int32_t>(Shown().size()); }
  // Not counted; null outside the list.
  Held* Item(int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return Shown()[static_cast<size_t>(index)].Get();
  }
  void Add(Held* item) { items_.emplace_back(item); }  // keeps a counted reference
  void Clear() { items_.clear(); }

 protected:
  KernelList() = default;
  ~KernelList() = default;

  // The table of the standard slots and the list's two own ones (count and item).
  static Vtbl ListTable() {
    Vtbl t{};
    KernelList::FillUnknown(t);
    t.GetCount = &GetCountSlot;
    t.GetItem = &GetItemSlot;
    return t;
  }
  // Shows only `part` (which the caller keeps alive meanwhile) until Show(nullptr) shows the
  // whole list again.
  void Show(const Items* part) { part_ = part; }

 private:
  const Items& Shown() const { return part_ ? *part_ : items_; }

  static int32_t KSTDCALL GetCountSlot(Iface* self) { return KernelList::Of(self).Count(); }
  static void KSTDCALL GetItemSlot(Out** result, Iface* self, int32_t index) {
    Held* item = KernelList::Of(self).Item(index);
    if (item) CountHandedOut(item, 0);
    *result = item;
  }
  // A kernel object of the list is counted directly, without a call through its table (a
  // decode fetches every tag of the list); any other item through its AddRef slot.
  template <class T>
  static auto CountHandedOut(T* item, int) -> decltype(item->AddRefDirect(), void()) {
    item->AddRefDirect();
  }
  template <class T>
  static void CountHandedOut(T* item, long) {
    item->AddRef();
  }

  Items items_;
  const Items* part_ = nullptr;
};
