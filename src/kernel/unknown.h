// The standard reference-counted interface that every interface starts with (slots 0 to 2),
// as a C++ class of stdcall virtual methods. Interfaces whose slots return texts, variants or
// interfaces through a hidden argument are declared as explicit vtables instead (objects.h).
#pragma once
#include <cstdint>
#include <utility>

#include "guid.h"
#include "platform/callconv.h"

struct IInterface {
  virtual int32_t KSTDCALL QueryInterface(const Guid& iid, void** obj) = 0;
  virtual int32_t KSTDCALL AddRef() = 0;
  virtual int32_t KSTDCALL Release() = 0;
};

// A counted reference to an interface of either form; both forms have AddRef and Release.
template <class T>
class IntfPtr {
 public:
  IntfPtr() = default;
  IntfPtr(std::nullptr_t) {}
  // Takes a counted copy of `p`.
  explicit IntfPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  IntfPtr(const IntfPtr& o) : IntfPtr(o.p_) {}
  IntfPtr(IntfPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  IntfPtr& operator=(IntfPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~IntfPtr() { Reset(); }

  // Takes over a reference the caller already counted (an out argument's result).
  static IntfPtr Adopt(T* p) {
    IntfPtr r;
    r.p_ = p;
    return r;
  }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T** Out() {
    Reset();
    return &p_;
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
