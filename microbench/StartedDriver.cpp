#include "StartedDriver.h"

#include <cstring>

StartedDriver::StartedDriver() {
  IKernelControl* control = host_.Loaded() ? host_.Control() : nullptr;
  if (!control) {
    error_ = "KALVERA.dll or DrKernel.dll is not beside the program";
    return;
  }
  control->Reset();
  std::vector<uint8_t> block = host_.DefaultBlock();
  DriverHost::SetDevice(block, 1, 1, "KALVERA");
  uint8_t* address = &block[hostblock::kDevices + hostblock::kDeviceSize + hostblock::kDeviceAddress];
  address[0] = 1;
  address[1] = '1';
  char* message = nullptr;
  if (!host_->IniDriver(0, 0, block.data(), &message)) {
    error_ = "IniDriver failed";
    return;
  }
  for (const KernelCall& call : host_.Calls(kSlotCreateDriver)) events_ = static_cast<IProtocolEvents*>(call.events);
  // Recording may stop only after the loop above, which finds events_ in the recorded calls.
  control->SetRecording(0);
  if (!events_) error_ = "the kernel received no events interface";
}

StartedDriver::~StartedDriver() {
  if (host_.Loaded()) host_->FreeDriver();
}
