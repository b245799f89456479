// TDriverBridge: one host thread's link to the kernel. It owns the thread's event object,
// holds the kernel driver instance bound to it, and forwards each run-time call to that
// driver, handing the driver's texts to the host as host strings. All operations run on the
// bridge's own thread.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "kernel/kernel.h"
#include "protocol/MyEvent.h"

class TDriverBridge {
 public:
  TDriverBridge();
  virtual ~TDriverBridge();
  TDriverBridge(const TDriverBridge&) = delete;
  TDriverBridge& operator=(const TDriverBridge&) = delete;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& name) { FName = name; }
  void SetKernel(const IntfPtr<IKernel>& kernel) { FKernel = kernel; }

  // Starts a new driver instance for the host's block; false without a kernel or a block, or
  // when the driver does not start. `message` receives the driver's text, or the kernel-missing
  // text when there is no kernel.
  bool IniDriver(int32_t arg1, int32_t arg2, void* pdb, char** message);
  // The forwarding operations answer false (and leave `text` alone) without a driver;
  // otherwise true for status 0, with `text` always written.
  bool IniDriverEx(int32_t arg);
  int16_t DetectScanTime() const;
  bool OnDataRead(int32_t arg1, int32_t arg2, char** text);
  bool OnDataWrite(int32_t arg1, int32_t arg2, char** text);
  bool GetDeviceStatus(char** text);
  void WriteLog(uint8_t flag, char** text);
  // The driver's stop status unchanged; 0 when there is no driver to stop.
  int32_t StopDriver();

 private:
  IntfPtr<IKernel> FKernel;
  IntfPtr<IDriver> FDriver;
  std::unique_ptr<TMyEvent> FEvent;
  std::string FName;
};

// Converts a driver's wide text to the host's 8-bit text and stores it as a host string
// (null for an empty text) into the host's variable.
void HandTextToHost(const plat::WideString& text, char** target);
