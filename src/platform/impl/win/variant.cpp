#include "platform/variant.h"

#include <windows.h>
#include <oleauto.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

namespace plat {

static_assert(sizeof(Variant) == sizeof(VARIANT), "our variant is the system's VARIANT");
static_assert(offsetof(Variant, i8) == offsetof(VARIANT, llVal), "the value sits where the system keeps it");

namespace {

VARIANT* Raw(Variant& v) { return reinterpret_cast<VARIANT*>(&v); }
VARIANT* Raw(const Variant& v) { return reinterpret_cast<VARIANT*>(const_cast<Variant*>(&v)); }

void Check(HRESULT result, const char* operation) {
  if (result == S_OK) return;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  throw VariantError(std::string(operation) + " failed (" + code + ")");
}

// The result of one VariantChangeType, released when it goes out of scope.
class Converted {
 public:
  Converted(const Variant& v, VARTYPE to, const char* operation) {
    ::VariantInit(&out_);
    Check(VariantChangeType(&out_, Raw(v), 0, to), operation);
  }
  ~Converted() { ::VariantClear(&out_); }
  Converted(const Converted&) = delete;
  Converted& operator=(const Converted&) = delete;
  const VARIANT& Get() const { return out_; }

 private:
  VARIANT out_;
};

// The kinds the driver itself writes hold no resource: they are copied and cleared as plain
// values, without a call into the system.
bool Plain(uint16_t vt) { return vt == VtEmpty || vt == VtI4 || vt == VtR8 || vt == VtBool; }

// Reals of this size and less are rounded here exactly as the system rounds them (half to even);
// larger ones, where the system's range limits decide, are left to it.
constexpr double kRoundedHere = 4503599627370496.0;  // 2^52

}  // namespace

// Never throws (it runs in destructors): a variant the system cannot clear is left unassigned.
void VariantClear(Variant& v) {
  if (Plain(v.vt)) VariantInit(v);
  else if (::VariantClear(Raw(v)) != S_OK) v.vt = VtEmpty;
}

void VariantCopy(Variant& dst, const Variant& src) {
  if (Plain(src.vt) && Plain(dst.vt)) {
    dst = src;
    return;
  }
  Check(::VariantCopy(Raw(dst), Raw(src)), "VariantCopy");
}

int64_t VariantToInt64(const Variant& v) {
  switch (v.vt) {
    case VtEmpty:
      return 0;
    case VtI4:
      return v.i4;
    case VtBool:
      return v.boolVal;
    case VtR8:
      if (v.r8 > -kRoundedHere && v.r8 < kRoundedHere) return static_cast<int64_t>(std::nearbyint(v.r8));
      break;
    default:
      break;
  }
  // Some oleaut32 versions answer NaN and unsigned values above the range without an error.
  const bool nan = (v.vt == VtR8 && std::isnan(v.r8)) || (v.vt == VtR4 && std::isnan(v.r4));
  if (nan || (v.vt == VtUI8 && v.ui8 > static_cast<uint64_t>(INT64_MAX)))
    Check(DISP_E_OVERFLOW, "VariantChangeType to VT_I8");
  return Converted(v, VT_I8, "VariantChangeType to VT_I8").Get().llVal;
}

double VariantToDouble(const Variant& v) {
  switch (v.vt) {
    case VtEmpty:
      return 0.0;
    case VtI4:
      return v.i4;
    case VtBool:
      return v.boolVal;
    case VtR8:
      return v.r8;
    default:
      return Converted(v, VT_R8, "VariantChangeType to VT_R8").Get().dblVal;
  }
}

std::u16string VariantToText(const Variant& v) {
  Converted text(v, VT_BSTR, "VariantChangeType to VT_BSTR");
  const BSTR s = text.Get().bstrVal;
  return std::u16string(reinterpret_cast<const char16_t*>(s), s ? SysStringLen(s) : 0);
}

}  // namespace plat
