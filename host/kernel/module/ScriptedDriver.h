// The scripted test kernel: every call is recorded with the test control and answered with
// the status and text the test set for it.
#pragma once
#include "DriverRole.h"

class TKernelDriver;

class TScriptedDriver final : public TDriverRole {
 public:
  explicit TScriptedDriver(TKernelDriver& owner) : owner_(owner) {}
  int32_t ReadData(int32_t arg1, int32_t arg2, plat::Bstr* text) override;
  int32_t WriteData(int32_t arg1, int32_t arg2, plat::Bstr* text) override;
  int32_t GetStatus(plat::Bstr* text) override;
  int32_t Stop() override;

 private:
  TKernelDriver& owner_;
};
