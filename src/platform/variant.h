// The 16-byte OLE-compatible variant and the conversions the driver uses. Conversions
// follow the system's rules (reals to integers round half to even, decimal text reads as a
// number, anything else fails) and report failure by throwing VariantError.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "widetext.h"
#include "wordbool.h"

namespace plat {

enum VarType : uint16_t {
  VtEmpty = 0,
  VtNull = 1,
  VtI2 = 2,
  VtI4 = 3,
  VtR4 = 4,
  VtR8 = 5,
  VtBstr = 8,
  VtBool = 11,
  VtI1 = 16,
  VtUI1 = 17,
  VtUI2 = 18,
  VtUI4 = 19,
  VtI8 = 20,
  VtUI8 = 21,
};

struct Variant {
  uint16_t vt;
  uint16_t reserved1;
  uint16_t reserved2;
  uint16_t reserved3;
  union {
    int8_t i1;
    uint8_t ui1;
    int16_t i2;
    uint16_t ui2;
    int32_t i4;
    uint32_t ui4;
    int64_t i8;
    uint64_t ui8;
    float r4;
    double r8;
    WordBool boolVal;
    Bstr bstrVal;
  };
};
static_assert(sizeof(Variant) == 16, "the variant crosses modules as 16 bytes");

class VariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Unassigned (VtEmpty), every other byte zero.
inline void VariantInit(Variant& v) {
  v.vt = VtEmpty;
  v.reserved1 = v.reserved2 = v.reserved3 = 0;
  v.i8 = 0;
}
void VariantClear(Variant& v);                       // releases a text, then unassigned
void VariantCopy(Variant& dst, const Variant& src);  // deep copy; dst cleared first

int64_t VariantToInt64(const Variant& v);        // round half to even; throws on failure
double VariantToDouble(const Variant& v);        // throws on failure
std::u16string VariantToText(const Variant& v);  // throws on failure

// Owns one variant; copies are deep.
class OwnedVariant {
 public:
  OwnedVariant() { VariantInit(v_); }
  OwnedVariant(const OwnedVariant& o) {
    VariantInit(v_);
    VariantCopy(v_, o.v_);
  }
  OwnedVariant& operator=(const OwnedVariant& o) {
    if (this != &o) VariantCopy(v_, o.v_);
    return *this;
  }
  ~OwnedVariant() { VariantClear(v_); }

  static OwnedVariant Int32(int32_t value);
  static OwnedVariant Real(double value);
  static OwnedVariant Boolean(bool value);
  static OwnedVariant Text(std::u16string_view value);
  static OwnedVariant CopyOf(const Variant& v) {
    OwnedVariant o;
    VariantCopy(o.v_, v);
    return o;
  }

  const Variant& Get() const { return v_; }
  Variant& Get() { return v_; }
  Variant* Out() {
    VariantClear(v_);
    return &v_;
  }  // for a callee that fills it
  uint16_t Type() const { return v_.vt; }

 private:
  Variant v_;
};

}  // namespace plat
