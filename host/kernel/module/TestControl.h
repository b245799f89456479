// The scripted answers and the call log of the kernel stand-in, behind the hooks of its
// objects and the test-control interface. One instance per loaded module.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KernelControl.h"
#include "KernelHooks.h"
#include "kernel/events.h"

class TTestControl final : public TKernelHooks, public IKernelControl {
 public:
  TTestControl();
  int32_t EntryMode();  // counts a GetKernel call

  // TKernelHooks
  int32_t Answer(const KernelCall& call, std::u16string& text) override;
  void KernelCreated() override;
  void KernelDestroyed() override;
  void DriverCreated(TDriverInstance* driver) override;
  void DriverDestroyed(TDriverInstance* driver) override;
  void DriverBound(TDriverInstance* driver) override;

  // IKernelControl
  void KSTDCALL Reset() override;
  void KSTDCALL SetEntryMode(int32_t mode) override;
  void KSTDCALL SetAnswer(int32_t slot, int32_t status, const char16_t* text, int32_t length) override;
  void KSTDCALL SetRecording(int32_t on) override;
  int32_t KSTDCALL CallCount() override;
  int32_t KSTDCALL GetCall(int32_t index, KernelCall* call) override;
  int32_t KSTDCALL GetInitBlock(int32_t index, void* buffer, int32_t size) override;
  int32_t KSTDCALL EntryCalls() override;
  int32_t KSTDCALL LiveKernels() override;
  int32_t KSTDCALL LiveDrivers() override;
  int32_t KSTDCALL SetEventProperty(int32_t driver, const char16_t* name, int32_t value) override;
  int32_t KSTDCALL EventLogFileName(int32_t driver, char16_t* buffer, int32_t size) override;

 private:
  // The events interface of a live, running driver instance; null otherwise. Under lock_.
  IProtocolEvents* EventsOf(int32_t driver);

  struct Reply {
    int32_t status = 0;
    std::u16string text;
  };
  struct Record {
    KernelCall call;
    std::vector<uint8_t> block;  // Init only
  };

  std::mutex lock_;
  int32_t entryMode_ = kEntryNormal;
  int32_t entryCalls_ = 0;
  bool recording_ = true;
  std::map<int32_t, Reply> replies_;
  std::vector<Record> log_;
  int32_t liveKernels_ = 0;
  std::map<int32_t, TDriverInstance*> drivers_;
};
