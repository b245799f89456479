/*
 * Runs the driver through its host exports against one kernel control shared by the whole process.
 * Construction resets that control, Start runs IniDriver and looks up the event object in the
 * recorded kernel calls, and destruction stops the driver before counting unfreed host blocks.
 */
#include "HostedDriver.h"

#include <cstdio>
#include <cstdlib>

#include "HostBlock.h"
#include "borlndmm.h"
#include "config/Define.h"
#include "exports/ProcExport.h"
#include "platform/library.h"

namespace {

// Loaded once: the driver's own loads and unloads of the kernel then never unmap it.
IKernelControl* KernelControl() {
  static IKernelControl* control = [] {
    const plat::ModuleHandle module = plat::LoadModule("DrKernel.dll");
    auto entry = reinterpret_cast<GetKernelControlEntry>(plat::FindEntry(module, "GetKernelControl"));
    if (!entry) {
      std::fprintf(stderr, "DrKernel.dll and its test control are not beside the fuzz program\n");
      std::abort();
    }
    return entry();
  }();
  return control;
}

}  // namespace

HostedDriver::HostedDriver() : kernel_(KernelControl()) { kernel_->Reset(); }

HostedDriver::~HostedDriver() {
  FreeDriver();
  // Every text the driver handed to the host has been freed by now.
  if (HostMemLiveBlocks() != 0) {
    std::fprintf(stderr, "host strings left unfreed: %d\n", HostMemLiveBlocks());
    std::abort();
  }
}

std::vector<uint8_t> HostedDriver::DefaultBlock() {
  std::vector<uint8_t> block(hostblock::kBlockSize);
  FullPDB(block.data());
  return block;
}

uint8_t HostedDriver::Start(std::vector<uint8_t>& block, int32_t arg1, int32_t arg2) {
  char* message = nullptr;
  const uint8_t started = IniDriver(arg1, arg2, block.data(), &message);
  message_ = message ? message : "";
  // The text is copied first, then freed through the manager whose live blocks the destructor
  // counts; a message left here would abort the program there.
  if (message) SysFreeMem(message);
  events_ = nullptr;
  if (kernel_->LiveDrivers() == 0) return started;
  KernelCall call{};
  // Searches from the newest call back, so after a second Start the later CreateDriver supplies
  // the events, not the first one.
  for (int32_t i = kernel_->CallCount() - 1; i >= 0; --i) {
    if (kernel_->GetCall(i, &call) && call.slot == kSlotCreateDriver) {
      events_ = static_cast<IProtocolEvents*>(call.events);
      break;
    }
  }
  return started;
}
