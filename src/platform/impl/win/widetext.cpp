#include "platform/widetext.h"

#include <windows.h>
#include <oleauto.h>

#include <new>

namespace plat {

static_assert(sizeof(WideChar) == sizeof(OLECHAR), "wide text is UTF-16");

Bstr AllocBstr(const WideChar* text, uint32_t length) {
  BSTR s = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text), length);
  if (!s) throw std::bad_alloc();
  if (!text) ZeroMemory(s, length * sizeof(OLECHAR));
  return reinterpret_cast<Bstr>(s);
}

void FreeBstr(Bstr text) { SysFreeString(reinterpret_cast<BSTR>(text)); }

uint32_t BstrLength(const WideChar* text) {
  return text ? SysStringLen(reinterpret_cast<BSTR>(const_cast<WideChar*>(text))) : 0;
}

}  // namespace plat
