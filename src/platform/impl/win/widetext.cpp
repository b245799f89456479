#include "platform/widetext.h"

#include <windows.h>
#include <oleauto.h>

#include <cstring>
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

// The system keeps a text's length in bytes in the four bytes before its first unit; reading it
// there is what SysStringLen does, without the call.
uint32_t BstrLength(const WideChar* text) {
  if (!text) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const char*>(text) - sizeof bytes, sizeof bytes);
  return bytes / sizeof(OLECHAR);
}

}  // namespace plat
