// The reference kernel's channel API as the bench host uses it: the module DrKernel.dll loaded
// by name (the same instance the driver loads beside itself) and its channel entries.
#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "RefKernelApi.h"
#include "Snapshot.h"
#include "platform/library.h"

namespace bench {

class RefKernel {
 public:
  RefKernel() = default;
  ~RefKernel();
  RefKernel(const RefKernel&) = delete;
  RefKernel& operator=(const RefKernel&) = delete;

  // Loads DrKernel.dll and finds the channel entries; false with the reason.
  bool Load(std::string* error);
  // The channel's id (> 0), or 0 with the kernel's reason.
  int32_t DefineChannel(const nlohmann::json& definition, std::string* error) const;
  bool Read(int32_t channel, Snapshot* snapshot, std::string* error) const;
  bool SetWriteValue(int32_t channel, const std::string& address, const std::string& value, std::string* error) const;

 private:
  std::string LastError() const;

  plat::ModuleHandle module_ = nullptr;
  RefKernelDefineChannelEntry define_ = nullptr;
  RefKernelSnapshotEntry snapshot_ = nullptr;
  RefKernelSetWriteValueEntry set_write_value_ = nullptr;
  RefKernelLastErrorEntry last_error_ = nullptr;
};

}  // namespace bench
