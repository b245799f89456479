/*
 * Loads the driver by name and binds its exports to a table of function pointers, through which
 * tests call it. The constructor fills the table once; the kernel library is loaded only when its
 * control is first asked for, and the recorded calls are read through that control. Static and
 * const helpers prepare the parameter block, where a name is a length byte followed by its
 * characters.
 */
#include "DriverHost.h"

#include <cstring>

namespace {
template <class F>
void Bind(plat::ModuleHandle module, const char* name, F& entry) {
  entry = reinterpret_cast<F>(plat::FindEntry(module, name));
}
}  // namespace

DriverHost::DriverHost() : module_(plat::LoadModule("KALVERA.dll")) {
  // Without the library the entries keep their null values and Loaded() answers false.
  if (!module_) return;
  Bind(module_, "WriteLog", exports_.WriteLog);
  Bind(module_, "ReleaseDriver", exports_.ReleaseDriver);
  Bind(module_, "FreeDriver", exports_.FreeDriver);
  Bind(module_, "OnDataWrite", exports_.OnDataWrite);
  Bind(module_, "OnDataRead", exports_.OnDataRead);
  Bind(module_, "DetectScanTime", exports_.DetectScanTime);
  Bind(module_, "GetDeviceStatus", exports_.GetDeviceStatus);
  Bind(module_, "IniDriverEx", exports_.IniDriverEx);
  Bind(module_, "IniDriver", exports_.IniDriver);
  Bind(module_, "FullPDB", exports_.FullPDB);
}

DriverHost::~DriverHost() {
  ReleaseControl();
  plat::UnloadModule(module_);
}

IKernelControl* DriverHost::Control() {
  if (!control_) {
    kernel_ = plat::LoadModule("DrKernel.dll");
    auto entry = reinterpret_cast<GetKernelControlEntry>(plat::FindEntry(kernel_, "GetKernelControl"));
    control_ = entry ? entry() : nullptr;
  }
  return control_;
}

void DriverHost::ReleaseControl() {
  // Cleared before the unload, because the pointer came from that library; a later Control() loads
  // it again.
  control_ = nullptr;
  plat::UnloadModule(kernel_);
  kernel_ = nullptr;
}

std::vector<uint8_t> DriverHost::DefaultBlock(const std::string& port) const {
  std::vector<uint8_t> block(hostblock::kBlockSize, 0);
  if (exports_.FullPDB) exports_.FullPDB(block.data());
  // "COM1" is stored as 4, C, O, M, 1; the length must fit one byte.
  block[hostblock::kPortName] = static_cast<uint8_t>(port.size());
  std::memcpy(&block[hostblock::kPortName + 1], port.data(), port.size());
  return block;
}

void DriverHost::SetDevice(std::vector<uint8_t>& block, int slot, uint8_t typeIndex, const std::string& typeName) {
  uint8_t* entry = &block[hostblock::kDevices + hostblock::kDeviceSize * static_cast<size_t>(slot)];
  entry[hostblock::kTypeIndex] = typeIndex;
  entry[hostblock::kTypeName] = static_cast<uint8_t>(typeName.size());
  std::memcpy(entry + hostblock::kTypeName + 1, typeName.data(), typeName.size());
}

std::vector<KernelCall> DriverHost::AllCalls() {
  std::vector<KernelCall> calls;
  if (!Control()) return calls;
  const int32_t n = control_->CallCount();
  for (int32_t i = 0; i < n; ++i) {
    KernelCall call{};
    if (control_->GetCall(i, &call)) calls.push_back(call);
  }
  return calls;
}

std::vector<KernelCall> DriverHost::Calls(int32_t slot) {
  std::vector<KernelCall> calls;
  // Filtering keeps the order in which the calls were recorded.
  for (const KernelCall& call : AllCalls()) {
    if (call.slot == slot) calls.push_back(call);
  }
  return calls;
}
