#include "platform/variant.h"

namespace plat {

OwnedVariant OwnedVariant::Int32(int32_t value) {
  OwnedVariant o;
  o.v_.vt = VtI4;
  o.v_.i4 = value;
  return o;
}

OwnedVariant OwnedVariant::Real(double value) {
  OwnedVariant o;
  o.v_.vt = VtR8;
  o.v_.r8 = value;
  return o;
}

OwnedVariant OwnedVariant::Boolean(bool value) {
  OwnedVariant o;
  o.v_.vt = VtBool;
  o.v_.boolVal = ToWordBool(value);
  return o;
}

// An empty text is a null text, as the system allocator gives it.
OwnedVariant OwnedVariant::Text(std::u16string_view value) {
  OwnedVariant o;
  o.v_.bstrVal = AllocBstr(value);
  o.v_.vt = VtBstr;
  return o;
}

}  // namespace plat
