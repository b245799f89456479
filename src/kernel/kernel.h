// The kernel library's factory (IKernel) and its per-channel driver instance (IDriver), and the
// library's entry point. Every method answers a 32-bit status, 0 for success; out texts are
// empty on entry and owned by the caller afterwards.
#pragma once
#include <cstdint>

#include "events.h"
#include "unknown.h"

// {05755182-3EFE-4B98-A2E3-314E0FB7DE9F}
constexpr Guid kIidKernel = {0x05755182, 0x3EFE, 0x4B98, {0xA2, 0xE3, 0x31, 0x4E, 0x0F, 0xB7, 0xDE, 0x9F}};
// {5917CD22-78B7-4138-BD18-115B71EB0B50}
constexpr Guid kIidDriver = {0x5917CD22, 0x78B7, 0x4138, {0xBD, 0x18, 0x11, 0x5B, 0x71, 0xEB, 0x0B, 0x50}};

struct IDriver : IInterface {
  virtual int32_t KSTDCALL Init(int32_t arg1, int32_t arg2, void* pdb, plat::Bstr* text) = 0;  // 3
  virtual int32_t KSTDCALL InitEx(int32_t arg) = 0;                                            // 4
  virtual int32_t KSTDCALL Reserved5() = 0;                                                    // 5
  virtual int32_t KSTDCALL ReadData(int32_t arg1, int32_t arg2, plat::Bstr* text) = 0;         // 6
  virtual int32_t KSTDCALL WriteData(int32_t arg1, int32_t arg2, plat::Bstr* text) = 0;        // 7
  virtual int32_t KSTDCALL Stop() = 0;                                                         // 8
  virtual int32_t KSTDCALL GetStatus(plat::Bstr* text) = 0;                                    // 9
  virtual int32_t KSTDCALL WriteLog(uint8_t flag, plat::Bstr* text) = 0;                       // 10
  virtual int32_t KSTDCALL Reserved11() = 0;                                                   // 11
  virtual int32_t KSTDCALL Reserved12() = 0;                                                   // 12
  virtual int32_t KSTDCALL Reserved13() = 0;                                                   // 13
};

struct IKernel : IInterface {
  virtual int32_t KSTDCALL CreateDriver(IProtocolEvents* events, IDriver** driver) = 0;  // 3
};

// The kernel library's entry "GetKernel": stores a counted IKernel reference (or nothing) and
// answers an 8-bit value.
using GetKernelEntry = uint8_t(KSTDCALL*)(IKernel** kernel);
