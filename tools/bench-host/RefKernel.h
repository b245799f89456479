// The reference kernel's channel API as the bench host uses it: the module DrKernel.dll loaded
// by name (the same instance the driver loads beside itself) and its channel entries.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "RefKernelApi.h"
#include "Result.h"
#include "Snapshot.h"
#include "platform/library.h"

namespace bench {

// Where a sized text comes from: it is copied into the buffer when it fits, and the answer is
// the size it needs (its closing NUL counted), or 0 when there is nothing to read.
using SizedTextSource = std::function<int32_t(char* buffer, int32_t size)>;
// Fetches such a text, growing the buffer as asked. The text may grow between two calls (a
// polling channel's counters gain digits), so every larger buffer leaves half as much again.
// Nothing when the source has nothing (*absent set) or the text kept outgrowing the buffer.
std::optional<std::string> ReadSizedText(const SizedTextSource& source, bool* absent);

class RefKernel {
 public:
  RefKernel() = default;
  ~RefKernel();
  RefKernel(const RefKernel&) = delete;
  RefKernel& operator=(const RefKernel&) = delete;

  // Loads DrKernel.dll and finds the channel entries; fails with the reason.
  kalvera::Result<void> Load();
  // The channel's id (> 0), or the kernel's reason.
  kalvera::Result<int32_t> DefineChannel(const nlohmann::json& definition) const;
  kalvera::Result<Snapshot> Read(int32_t channel) const;
  kalvera::Result<void> SetWriteValue(int32_t channel, const std::string& address, const std::string& value) const;

 private:
  std::string LastError() const;

  plat::ModuleHandle module_ = nullptr;
  RefKernelDefineChannelEntry define_ = nullptr;
  RefKernelSnapshotEntry snapshot_ = nullptr;
  RefKernelSetWriteValueEntry set_write_value_ = nullptr;
  RefKernelLastErrorEntry last_error_ = nullptr;
};

}  // namespace bench
