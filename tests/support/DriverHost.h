// A test host for the run-time exports: it loads KALVERA.dll by name, as the I/O host does,
// and reaches the kernel stand-in's test control by loading DrKernel.dll by name as well.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "HostBlock.h"
#include "KernelControl.h"
#include "platform/callconv.h"
#include "platform/library.h"

struct DriverExports {
  void(KSTDCALL* WriteLog)(uint32_t flag, char** text);
  void(KSTDCALL* ReleaseDriver)();
  uint8_t(KSTDCALL* FreeDriver)();
  uint8_t(KSTDCALL* OnDataWrite)(int32_t arg1, int32_t arg2, char** text);
  uint8_t(KSTDCALL* OnDataRead)(int32_t arg1, int32_t arg2, char** text);
  int16_t(KSTDCALL* DetectScanTime)();
  uint8_t(KSTDCALL* GetDeviceStatus)(char** text);
  uint8_t(KSTDCALL* IniDriverEx)(int32_t arg);
  uint8_t(KSTDCALL* IniDriver)(int32_t arg1, int32_t arg2, void* pdb, char** message);
  void(KSTDCALL* FullPDB)(void* block);
};

class DriverHost {
 public:
  DriverHost();
  ~DriverHost();
  DriverHost(const DriverHost&) = delete;
  DriverHost& operator=(const DriverHost&) = delete;

  bool Loaded() const { return module_ && exports_.IniDriver; }
  const DriverExports& operator*() const { return exports_; }
  const DriverExports* operator->() const { return &exports_; }
  plat::ModuleHandle Module() const { return module_; }

  // The kernel stand-in's control, loading DrKernel.dll on first use; null when it is missing.
  IKernelControl* Control();
  // Lets go of the test's own hold on DrKernel.dll.
  void ReleaseControl();

  // A block with the driver's defaults, port name `port`, and device slot `slot` in use.
  std::vector<uint8_t> DefaultBlock(const std::string& port = "COM1") const;
  static void SetDevice(std::vector<uint8_t>& block, int slot, uint8_t typeIndex, const std::string& typeName);

  // The kernel's recorded calls of one slot, in order.
  std::vector<KernelCall> Calls(int32_t slot);
  std::vector<KernelCall> AllCalls();

 private:
  plat::ModuleHandle module_ = nullptr;
  plat::ModuleHandle kernel_ = nullptr;
  IKernelControl* control_ = nullptr;
  DriverExports exports_{};
};
