// What every kernel object shares: an atomic reference count, the three standard slots, and a
// harmless stub for the slots nobody calls. Derived is the concrete class and Iface the
// interface struct whose table it fills; Derived answers IsOwnIid for its interface's GUID.
#pragma once
#include <atomic>
#include <cstdint>

#include "kernel/guid.h"
#include "kernel/unknown.h"
#include "platform/callconv.h"

template <class Derived, class Iface>
class KernelObject : public Iface {
 public:
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  int32_t RefCount() const { return refs_.load(std::memory_order_acquire); }
  // Counts one more reference, as the AddRef slot does, for callers that know the object.
  void AddRefDirect() { refs_.fetch_add(1, std::memory_order_relaxed); }

 protected:
  KernelObject() = default;
  ~KernelObject() = default;

  // A new object holding the one reference its creator owns.
  static IntfPtr<Derived> Make(Derived* object) { return IntfPtr<Derived>::Adopt(object); }
  static Derived& Of(Iface* self) { return *static_cast<Derived*>(self); }

  static int32_t KSTDCALL QueryInterfaceSlot(Iface* self, const Guid* iid, void** obj) {
    if (!obj) return kEPointer;
    if (iid && (*iid == kIidUnknown || Derived::IsOwnIid(*iid))) {
      AddRefSlot(self);
      *obj = self;
      return kSOk;
    }
    *obj = nullptr;
    return kENoInterface;
  }
  static int32_t KSTDCALL AddRefSlot(Iface* self) { return Of(self).refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  static int32_t KSTDCALL ReleaseSlot(Iface* self) {
    const int32_t left = Of(self).refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete &Of(self);
    return left;
  }
  // Fills the slots of an interface table that no caller uses.
  static void KSTDCALL ReservedSlot() {}

  template <class Vtbl>
  static void FillUnknown(Vtbl& table) {
    table.QueryInterface = &QueryInterfaceSlot;
    table.AddRef = &AddRefSlot;
    table.Release = &ReleaseSlot;
  }

 private:
  static constexpr int32_t kEPointer = static_cast<int32_t>(0x80004003u);
  std::atomic<int32_t> refs_{1};
};
