// IProtocolEvents: the callback interface through which the kernel asks the driver everything
// instrument-specific. Each callback answers a status: 0 when it succeeded, 1 when it failed.
// Booleans are 16-bit (-1 true, 0 false).
#pragma once
#include <cstdint>

#include "objects.h"
#include "unknown.h"

// {1FC45855-D795-4C9A-AA9F-C4E0330F7CE2}
constexpr Guid kIidProtocolEvents = {0x1FC45855, 0xD795, 0x4C9A, {0xAA, 0x9F, 0xC4, 0xE0, 0x33, 0x0F, 0x7C, 0xE2}};

// Declaration order is the table layout the kernel calls through: three inherited entries, then
// slots 3 to 20. Inserting, removing or moving a method would send the kernel's call to a
// neighbour. Results leave through pointers beside a plain status, so ordinary virtual methods
// suffice here, unlike the tables in objects.h.
struct IProtocolEvents : IInterface {
  // TMyEvent keeps the tag list of the first request it manages to build and ignores the lists
  // passed later.
  virtual int32_t KSTDCALL BuildRequest(ITag* tag, ICommand* cmd, ICommandList* cmds, ITagMgr* tags) = 0;  // 3
  virtual int32_t KSTDCALL QueryExtension(IInterface** obj) = 0;                                           // 4
  virtual int32_t KSTDCALL AttachComm(IComm* comm) = 0;                                                    // 5
  virtual int32_t KSTDCALL AttachLogFile(ILogFile* logFile) = 0;                                           // 6
  virtual int32_t KSTDCALL ValidateTag(ITag* tag, plat::WordBool* accepted) = 0;                           // 7
  virtual int32_t KSTDCALL Notify(IInterface* a, IInterface* b, int32_t code) = 0;                         // 8
  virtual int32_t KSTDCALL QueryText(IInterface* a, IInterface* b, plat::Bstr* text, int32_t n) = 0;       // 9
  // TMyEvent judges only 20-character replies; for other lengths it touches neither complete nor
  // corrupt, so both keep what the caller put in.
  virtual int32_t KSTDCALL CheckResponse(plat::Bstr reply, ICommand* cmd, plat::WordBool* complete, int32_t reserved,
                                         plat::WordBool* corrupt) = 0;           // 10
  // For a read, TMyEvent fills the command's PARM tags first, then answers false if no tag list is
  // kept yet.
  virtual int32_t KSTDCALL DecodeResponse(plat::Bstr reply, ICommand* cmd) = 0;  // 11
  virtual int32_t KSTDCALL GetLogFileName(plat::Bstr* name) = 0;                 // 12
  virtual int32_t KSTDCALL GetOptions(plat::WordBool* option1, plat::WordBool* option2,
                                      plat::WordBool* option3) = 0;                 // 13
  virtual int32_t KSTDCALL GetInterval(int32_t* interval) = 0;                      // 14
  virtual int32_t KSTDCALL QueryNumber(int32_t x, int32_t* value) = 0;              // 15
  virtual int32_t KSTDCALL QueryFlag(plat::WordBool* flag) = 0;                     // 16
  virtual int32_t KSTDCALL NotifyObject(IInterface* obj) = 0;                       // 17
  virtual int32_t KSTDCALL PrepareCommand(ICommand* cmd, IInterface* obj) = 0;      // 18
  virtual int32_t KSTDCALL GetProperty(plat::Bstr name, plat::Variant* value) = 0;  // 19
  // The variant travels by value, so its size is part of the call's argument layout.
  virtual int32_t KSTDCALL SetProperty(plat::Bstr name, plat::Variant value) = 0;   // 20
};
