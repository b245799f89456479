// The test-control side of the kernel stand-in. A test loads DrKernel.dll by name (the same
// module the driver loads), asks its entry "GetKernelControl" for this interface, chooses how
// the kernel answers and reads back which calls the driver made.
#pragma once
#include <cstdint>

#include "platform/callconv.h"

// How GetKernel answers.
enum KernelEntryMode : int32_t {
  kEntryNormal = 0,       // a kernel reference, answer 1
  kEntryNoReference = 1,  // nothing delivered, answer 0
  kEntryRefuses = 2,      // nothing delivered, answer 1
};

// The slots a call is recorded under: IKernel's CreateDriver and IDriver's own slots.
enum KernelSlot : int32_t {
  kSlotCreateDriver = 103,  // IKernel slot 3, told apart from IDriver's slot 3
  kSlotInit = 3,
  kSlotInitEx = 4,
  kSlotReadData = 6,
  kSlotWriteData = 7,
  kSlotStop = 8,
  kSlotGetStatus = 9,
  kSlotWriteLog = 10,
};

// One call the kernel received.
struct KernelCall {
  int32_t slot;    // a KernelSlot
  int32_t driver;  // serial number of the driver instance (from 1); for CreateDriver the new one, 0 when none
  int32_t arg1;    // the slot's arguments (Init, ReadData, WriteData: a1, a2; InitEx: a; WriteLog: flag)
  int32_t arg2;
  uint32_t thread;  // the calling thread's id, stamped by the recorder
  void* events;     // CreateDriver: the events interface it was given
  void* pdb;        // Init: the block address it was given
};

struct IKernelControl {
  // Normal answers everywhere, recording on, an empty log.
  virtual void KSTDCALL Reset() = 0;
  virtual void KSTDCALL SetEntryMode(int32_t mode) = 0;
  // The status and text a slot answers from now on; `length` code units of `text` (a null
  // text for length 0). CreateDriver with a non-zero status delivers no driver.
  virtual void KSTDCALL SetAnswer(int32_t slot, int32_t status, const char16_t* text, int32_t length) = 0;
  virtual void KSTDCALL SetRecording(int32_t on) = 0;

  virtual int32_t KSTDCALL CallCount() = 0;
  // Copies call `index`; false outside the log.
  virtual int32_t KSTDCALL GetCall(int32_t index, KernelCall* call) = 0;
  // The bytes of the block an Init call saw when it ran; the number copied, -1 for other calls.
  virtual int32_t KSTDCALL GetInitBlock(int32_t index, void* buffer, int32_t size) = 0;
  virtual int32_t KSTDCALL EntryCalls() = 0;   // GetKernel calls so far
  virtual int32_t KSTDCALL LiveKernels() = 0;  // IKernel objects not yet released
  virtual int32_t KSTDCALL LiveDrivers() = 0;  // IDriver objects not yet released

  // Calls SetProperty(name, a 32-bit integer variant) on the events interface of driver
  // `driver`, as the kernel does; the callback's status, or -1 when that driver is gone.
  virtual int32_t KSTDCALL SetEventProperty(int32_t driver, const char16_t* name, int32_t value) = 0;
  // Asks the events interface of driver `driver` for the log file name, which the event object
  // forms from its copy of the block; the name's length (at most `size` units copied), -1 when
  // that driver is gone or the callback fails.
  virtual int32_t KSTDCALL EventLogFileName(int32_t driver, char16_t* buffer, int32_t size) = 0;
};

using GetKernelControlEntry = IKernelControl* (*)();
