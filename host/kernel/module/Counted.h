// The standard three slots of a kernel object behind a C++ interface: an atomic reference
// count, and the interface answered for its own GUID and the unknown interface.
#pragma once
#include <atomic>
#include <cstdint>

#include "kernel/guid.h"
#include "kernel/unknown.h"

template <class Iface>
class Counted : public Iface {
 public:
  explicit Counted(const Guid& iid) : iid_(iid) {}
  virtual ~Counted() = default;
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

  int32_t KSTDCALL QueryInterface(const Guid& iid, void** obj) override {
    if (!obj) return kENoInterface;
    if (iid == iid_ || iid == kIidUnknown) {
      this->AddRef();
      *obj = static_cast<Iface*>(this);
      return kSOk;
    }
    *obj = nullptr;
    return kENoInterface;
  }
  int32_t KSTDCALL AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  int32_t KSTDCALL Release() override {
    const int32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  const Guid iid_;
  std::atomic<int32_t> refs_{1};
};
